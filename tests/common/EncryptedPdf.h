#pragma once
// Encrypted one-page files made by the test rather than committed. Uses Qt
// Core for MD5, so only targets that link Qt include it.

#include "tests/common/PdfBuilder.h"

#include <QByteArray>
#include <QCryptographicHash>

#include <string>
#include <utility>

namespace TestPdf {

// The standard security handler, revision 2 (40-bit RC4), written out here so
// the encrypted fixtures are made by the test rather than committed.
inline const std::string kPasswordPad("\x28\xBF\x4E\x5E\x4E\x75\x8A\x41\x64\x00\x4E\x56\xFF\xFA\x01\x08"
                               "\x2E\x2E\x00\xB6\xD0\x68\x3E\x80\x2F\x0C\xA9\xFE\x64\x53\x69\x7A",
                               32);

inline std::string md5(const std::string& data)
{
    return QCryptographicHash::hash(QByteArray(data.data(), int(data.size())), QCryptographicHash::Md5)
        .toStdString();
}

inline std::string rc4(const std::string& key, const std::string& data)
{
    unsigned char s[256];
    for (int i = 0; i < 256; ++i)
        s[i] = static_cast<unsigned char>(i);
    for (int i = 0, j = 0; i < 256; ++i) {
        j = (j + s[i] + static_cast<unsigned char>(key[size_t(i) % key.size()])) & 0xFF;
        std::swap(s[i], s[j]);
    }
    std::string out(data);
    for (size_t n = 0, i = 0, j = 0; n < out.size(); ++n) {
        i = (i + 1) & 0xFF;
        j = (j + s[i]) & 0xFF;
        std::swap(s[i], s[j]);
        out[n] = char(static_cast<unsigned char>(out[n]) ^ s[(s[i] + s[j]) & 0xFF]);
    }
    return out;
}

inline std::string hex(const std::string& bytes) { return QByteArray::fromStdString(bytes).toHex().toStdString(); }

// A 100 × 100 page with a black square in its lower-left quarter, encrypted
// with the given passwords.
inline std::string encryptedSquare(const std::string& userPassword, const std::string& ownerPassword)
{
    const std::string id = "0123456789abcdef";
    const std::string permissions("\xFC\xFF\xFF\xFF", 4); // -4, little-endian
    auto padded = [](const std::string& pw) { return (pw + kPasswordPad).substr(0, 32); };
    const std::string owner = rc4(md5(padded(ownerPassword)).substr(0, 5), padded(userPassword));
    const std::string key = md5(padded(userPassword) + owner + permissions + id).substr(0, 5);
    const std::string user = rc4(key, kPasswordPad);
    const std::string objectKey = md5(key + std::string("\x04\x00\x00\x00\x00", 5)).substr(0, 10);

    PdfBuilder b = onePage("/MediaBox [0 0 100 100] /Contents 4 0 R");
    b.addStream(4, "<<", rc4(objectKey, "0 0 50 50 re f"));
    b.add(5, "<< /Filter /Standard /V 1 /R 2 /O <" + hex(owner) + "> /U <" + hex(user) + "> /P -4 >>");
    return b.build("/Root 1 0 R /Encrypt 5 0 R /ID [<" + hex(id) + "> <" + hex(id) + ">]");
}

} // namespace TestPdf
