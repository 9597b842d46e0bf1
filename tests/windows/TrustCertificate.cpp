// velmik-trust-ca CA.der: adds a certificate authority to the machine's trusted roots (the
// Wine prefix's, under Wine), through the Windows certificate API, as an administrator would
// with certmgr. The update check's test trusts its own test authority this way.
#include <cstdio>
#include <vector>
#include <windows.h>

#include <wincrypt.h> // after windows.h, whose types it uses

int wmain (int argc, wchar_t** argv)
{
    if (argc != 2)
    {
        std::fprintf (stderr, "usage: velmik-trust-ca CA.der\n");
        return 2;
    }
    auto* file = _wfopen (argv[1], L"rb");
    if (file == nullptr)
    {
        std::fprintf (stderr, "velmik-trust-ca: cannot read the certificate\n");
        return 1;
    }
    std::vector<BYTE> der;
    for (int c; (c = std::fgetc (file)) != EOF;)
        der.push_back ((BYTE)c);
    std::fclose (file);

    auto* store = CertOpenStore (CERT_STORE_PROV_SYSTEM_W, 0, 0, CERT_SYSTEM_STORE_LOCAL_MACHINE, L"ROOT");
    const auto added = store != nullptr
                       && CertAddEncodedCertificateToStore (store, X509_ASN_ENCODING, der.data(), (DWORD)der.size(),
                                                            CERT_STORE_ADD_REPLACE_EXISTING, nullptr);
    if (store != nullptr)
        CertCloseStore (store, 0);
    if (! added)
    {
        std::fprintf (stderr, "velmik-trust-ca: the certificate was not added (error %lu)\n", GetLastError());
        return 1;
    }
    return 0;
}
