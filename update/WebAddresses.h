#pragma once

// Every web address the plug-in knows, in one place.
namespace velmik::web
{
// The update document: a raw file in the maker's public release repository.
inline constexpr const char* updateDocument =
    "https://raw.githubusercontent.com/garvo-audio/velmik-releases/main/latest.json";
// The maker's shop page, where the display test points its Update button.
inline constexpr const char* shopPage = "https://garvo-audio.github.io/velmik/shop/";
// The maker's web site (its top page, with the other free plug-ins).
inline constexpr const char* makerSite = "https://garvo-audio.github.io/velmik/";
// The paid edition's product page.
inline constexpr const char* proProductPage = "https://garvo-audio.github.io/velmik/tape-pro/";
} // namespace velmik::web
