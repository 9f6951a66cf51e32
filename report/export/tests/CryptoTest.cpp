#include <gtest/gtest.h>

#include "report/export/Crypto.h"

TEST(Crypto, Builds)
{
    quint8 d[16];
    TCryptoHash::Hash("MD5", d, 16, QByteArray("abc"));
    EXPECT_EQ(QByteArray((char *)d, 16).toHex(), "900150983cd24fb0d6963f7d28e17f72");
}
