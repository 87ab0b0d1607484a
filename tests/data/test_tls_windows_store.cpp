// The Windows build checks the server against the authorities of Windows' own certificate store
// when the settings name none (ssl-verify-server-cert=1 without ssl-ca), as on the desktops of an
// institution whose domain deploys its authority: the test authority in the current user's store
// of trusted roots is taken, and without it the same server is refused. Each case runs as a
// process of its own: Windows keeps the store it checks against for the rest of a process.
#include "host_command.h"
#include "test_accounts.h"

#include "base/utf8_path.h"
#include "data/session/connection.h"
#include "data/session/error.h"
#include "data/session/statement.h"

#include <gtest/gtest.h>

#include <windows.h>
#include <wincrypt.h>

#include <fstream>
#include <sstream>
#include <stdexcept>

using namespace kalvet;

namespace {

std::string serverFile(const std::string& name)
{
    return utf8FromPath(test::localPath(test::serverFolder() + "/" + name));
}

/// An authority in the current user's store of trusted roots while the object lives.
class TrustedRoot {
public:
    explicit TrustedRoot(const std::string& pemFile)
    {
        std::ifstream in(pemFile, std::ios::binary);
        std::ostringstream pem;
        pem << in.rdbuf();
        const std::string text = pem.str();
        DWORD size = 0;
        if (!CryptStringToBinaryA(text.c_str(), 0, CRYPT_STRING_BASE64HEADER, nullptr, &size, nullptr, nullptr))
            throw std::runtime_error("not a PEM certificate: " + pemFile);
        std::string der(size, '\0');
        CryptStringToBinaryA(text.c_str(), 0, CRYPT_STRING_BASE64HEADER, reinterpret_cast<BYTE*>(der.data()), &size,
                             nullptr, nullptr);
        m_cert = CertCreateCertificateContext(X509_ASN_ENCODING, reinterpret_cast<const BYTE*>(der.data()), size);
        if (!m_cert)
            throw std::runtime_error("cannot read the certificate " + pemFile);
        HCERTSTORE store = openStore();
        const bool added = CertAddCertificateContextToStore(store, m_cert, CERT_STORE_ADD_REPLACE_EXISTING, nullptr);
        CertCloseStore(store, 0);
        if (!added)
            throw std::runtime_error("cannot add the authority to the store of trusted roots");
    }

    ~TrustedRoot()
    {
        HCERTSTORE store = openStore();
        while (PCCERT_CONTEXT found
               = CertFindCertificateInStore(store, X509_ASN_ENCODING, 0, CERT_FIND_EXISTING, m_cert, nullptr))
            CertDeleteCertificateFromStore(found);
        CertCloseStore(store, 0);
        CertFreeCertificateContext(m_cert);
    }

    TrustedRoot(const TrustedRoot&) = delete;
    TrustedRoot& operator=(const TrustedRoot&) = delete;

private:
    static HCERTSTORE openStore()
    {
        HCERTSTORE store
            = CertOpenStore(CERT_STORE_PROV_SYSTEM_REGISTRY_W, 0, 0, CERT_SYSTEM_STORE_CURRENT_USER, L"Root");
        if (!store)
            throw std::runtime_error("cannot open the current user's store of trusted roots");
        return store;
    }

    PCCERT_CONTEXT m_cert = nullptr;
};

/// The TLS account's settings with the authority and the name checked, but no ssl-ca: only the
/// store vouches for the server.
ConnectionSettings storeChecked()
{
    ConnectionSettings s = loadConnectionSettings(serverFile("kalvet-tls.cnf"));
    s.tls.ca.clear();
    s.tls.enabled = true;
    s.tls.verifyServerCert = true;
    s.database.clear();
    return s;
}

TEST(TlsWindowsStore, TheAuthorityInTheStoreIsTaken)
{
    const TrustedRoot root(serverFile("tls/ca.pem"));
    Connection connection(storeChecked());
    connection.connect();
    const SelectResult cipher = runSelect(connection, "SHOW SESSION STATUS LIKE 'Ssl_cipher'", {});
    ASSERT_EQ(cipher.rows.size(), 1u);
    EXPECT_FALSE(cipher.rows.cell(cipher.rows.row(0), 1).text().empty());
}

TEST(TlsWindowsStore, AServerOfAnAuthorityNotInTheStoreIsRefused)
{
    // Another authority trusted, the server's own not.
    const TrustedRoot other(serverFile("tls/other-ca.pem"));
    Connection connection(storeChecked());
    try {
        connection.connect();
        FAIL() << "connected to a server whose authority the store does not hold";
    } catch (const DbError& e) {
        const std::string message = e.what();
        EXPECT_EQ(message.rfind("Не удалось подключиться к серверу базы данных: не удалось удостовериться", 0), 0u)
            << message;
    }
}

} // namespace
