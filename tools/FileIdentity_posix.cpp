/*
 * Identifies a file by its device and inode numbers, following symbolic links, or gives nothing
 * when stat fails.
 */
#include "tools/RenderFiles.h"
#include <sys/stat.h>

namespace velmik::render
{
std::optional<FileIdentity> identify (const juce::File& file)
{
    struct stat status;
    if (::stat (file.getFullPathName().toRawUTF8(), &status) != 0)
        return std::nullopt;
    return FileIdentity { (juce::uint64)status.st_dev, (juce::uint64)status.st_ino };
}
} // namespace velmik::render
