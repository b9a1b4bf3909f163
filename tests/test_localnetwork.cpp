// Which peers the phone remote takes, and which pages a phone may send to the TV.
#include <QHostInfo>
#include <QNetworkInterface>
#include <QUrl>

#include <gtest/gtest.h>

#include "phone/LocalNetwork.h"

namespace
{

NetInterface interface(const char* name, const char* ip, int prefix)
{
    NetInterface i;
    i.name = QString::fromLatin1(name);
    i.up = i.running = true;
    QNetworkAddressEntry e;
    e.setIp(QHostAddress(QString::fromLatin1(ip)));
    e.setPrefixLength(prefix);
    i.entries << e;
    return i;
}

} // namespace

TEST(LocalNetwork, PeersOfTheHomeNetworkOnly)
{
    // A home network, a VPN whose network is wide, a container bridge.
    const QList<NetInterface> machine = { interface("eth0", "192.168.1.5", 24), interface("tun0", "10.8.0.2", 8),
                                          interface("docker0", "172.17.0.1", 16) };
    struct Case {
        const char* peer;
        const char* local;
        bool taken;
    } cases[] = {
        { "192.168.1.7", "192.168.1.5", true },
        { "::ffff:192.168.1.7", "::ffff:192.168.1.5", true }, // as a dual-stack socket reports them
        { "127.0.0.1", "127.0.0.1", true },
        { "10.9.9.9", "10.8.0.2", false }, // through the VPN
        { "10.9.9.9", "192.168.1.5", false }, // another subnet, routed to the home address
        { "172.17.0.2", "172.17.0.1", false }, // a container
        { "192.168.1.7", "10.8.0.2", false },
        { "fe80::1", "192.168.1.5", true }, // link-local, through the home interface
    };
    for (const Case& c : cases)
        EXPECT_EQ(IsHomeNetworkPeer(QHostAddress(QString::fromLatin1(c.peer)),
                                    QHostAddress(QString::fromLatin1(c.local)), machine),
                  c.taken)
            << c.peer << " at " << c.local;
    // The QR code names the same interface.
    EXPECT_EQ(LanAddress(machine), QStringLiteral("192.168.1.5"));
    // A machine that has only a virtual network still works through it.
    EXPECT_TRUE(IsHomeNetworkPeer(QHostAddress(QStringLiteral("10.9.9.9")), QHostAddress(QStringLiteral("10.8.0.2")),
                                  { interface("tun0", "10.8.0.2", 8) }));
}

TEST(LocalNetwork, PagesAPhoneMaySendToTheTv)
{
    const QString self = QHostInfo::localHostName();
    struct Case {
        QString address;
        bool refused;
    } cases[] = {
        { QStringLiteral("https://video.example.com/watch?v=1"), false },
        { QStringLiteral("http://192.168.1.20:8096/web/"), false }, // a media server of the home network
        { QStringLiteral("ftp://example.com/"), true },
        { QStringLiteral("file:///etc/passwd"), true },
        { QStringLiteral("http://user:secret@example.com/"), true },
        { QStringLiteral("http://user@example.com/"), true },
        { QStringLiteral("http://127.0.0.1:631/"), true },
        { QStringLiteral("http://127.1/"), true },
        { QStringLiteral("http://0x7f.0.0.1/"), true },
        { QStringLiteral("http://0.0.0.0:48080/"), true },
        { QStringLiteral("http://[::1]/"), true },
        { QStringLiteral("http://[::ffff:127.0.0.1]/"), true },
        { QStringLiteral("http://localhost:631/"), true },
        { QStringLiteral("http://LOCALHOST./"), true },
        { QStringLiteral("http://printer.localhost/"), true },
        { QStringLiteral("http://%1:631/").arg(self), true },
        { QStringLiteral("http://%1.local/").arg(self), true },
    };
    for (const Case& c : cases)
        EXPECT_EQ(SendToTvRefusal(QUrl(c.address, QUrl::StrictMode)) != nullptr, c.refused) << c.address.toStdString();

    // A host name, by what it resolves to: refused when any of its addresses is this machine's (one that does not
    // resolve here is the browser's to reach, through a proxy perhaps).
    const QHostAddress own = QNetworkInterface::allAddresses().value(0);
    const struct {
        QList<QHostAddress> addresses;
        bool refused;
    } resolved[] = {
        { { QHostAddress(QStringLiteral("93.184.216.34")) }, false },
        { { QHostAddress(QStringLiteral("192.168.1.20")), QHostAddress(QStringLiteral("2001:db8::1")) }, false },
        { {}, false },
        { { QHostAddress(QStringLiteral("127.0.0.1")) }, true },
        { { QHostAddress(QStringLiteral("93.184.216.34")), QHostAddress(QStringLiteral("127.0.0.2")) }, true },
        { { QHostAddress(QStringLiteral("::1")) }, true },
        { { QHostAddress(QStringLiteral("::ffff:127.0.0.1")) }, true },
        { { QHostAddress(QStringLiteral("0.0.0.0")) }, true },
        { { own }, true },
    };
    for (const auto& r : resolved)
        EXPECT_EQ(ResolvedHostRefusal(r.addresses) != nullptr, r.refused)
            << (r.addresses.isEmpty() ? std::string("none") : r.addresses.last().toString().toStdString());
}
