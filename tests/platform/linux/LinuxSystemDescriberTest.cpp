// The system description of the diagnostics report, read from a folder that imitates the root of
// a system: os-release, the firmware's DMI tables and the device tree.
#include <gtest/gtest.h>
#include <sys/utsname.h>

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QTemporaryDir>

#include "platform/linux/LinuxSystemDescriber.h"

namespace tw::test {
namespace {

// The temporary root stands for /. write() creates parent folders as needed, and describe() builds
// a new describer on the root each time, so it reads the tree as it is at that moment.
class SystemTree : public ::testing::Test {
public:
    QTemporaryDir root;

    void write(const char* relative, const QByteArray& text) {
        const QString path = QDir(root.path()).filePath(QString::fromLatin1(relative));
        QDir().mkpath(QFileInfo(path).absolutePath());
        QFile f(path);
        ASSERT_TRUE(f.open(QIODevice::WriteOnly)) << path.toStdString();
        f.write(text);
    }
    SystemDescription describe() const { return LinuxSystemDescriber(root.path()).describe(); }
};

// The architecture comes from the running kernel through uname, not from the tree, so the test
// computes its expected value the same way. The value is empty if uname fails.
QString machine() {
    struct utsname names {};
    return ::uname(&names) == 0 ? QString::fromLatin1(names.machine) : QString();
}

// PRETTY_NAME is present, yet the expected text is NAME joined with VERSION_ID. The model is the
// DMI vendor and product name joined by a space, with their trailing newlines dropped.
TEST_F(SystemTree, ReadsTheDistributionTheKernelsMachineAndTheDmiModel) {
    write("etc/os-release",
          "PRETTY_NAME=\"Debian GNU/Linux 12 (bookworm)\"\nNAME=\"Debian GNU/Linux\"\n"
          "VERSION_ID=\"12\"\nVERSION=\"12 (bookworm)\"\nID=debian\n");
    write("sys/class/dmi/id/sys_vendor", "LENOVO\n");
    write("sys/class/dmi/id/product_name", "20XW0055GE\n");
    const SystemDescription d = describe();
    EXPECT_EQ(d.operatingSystem, QStringLiteral("Debian GNU/Linux 12"));
    EXPECT_EQ(d.architecture, machine());
    EXPECT_FALSE(d.architecture.isEmpty());
    EXPECT_EQ(d.hardwareModel, QStringLiteral("LENOVO 20XW0055GE"));
}

// With an empty tree, the operating system and the model fall back to "unknown"; the architecture
// still comes from uname.
TEST_F(SystemTree, AnEmptyTreeIsUnknownButTheArchitecture) {
    const SystemDescription d = describe();
    EXPECT_EQ(d.operatingSystem, QStringLiteral("unknown"));
    EXPECT_EQ(d.hardwareModel, QStringLiteral("unknown"));
    EXPECT_EQ(d.architecture, machine());
}

TEST_F(SystemTree, FallsBackToUsrLibAndToTheDeviceTree) {
    write("usr/lib/os-release", "NAME='Arch Linux'\nPRETTY_NAME=\"Arch Linux\"\n");
    // Without DMI (an ARM board), the device tree's NUL-terminated model.
    write("sys/firmware/devicetree/base/model", QByteArray("Raspberry Pi 4 Model B Rev 1.4\0", 31));
    const SystemDescription d = describe();
    EXPECT_EQ(d.operatingSystem, QStringLiteral("Arch Linux"));
    EXPECT_EQ(d.hardwareModel, QStringLiteral("Raspberry Pi 4 Model B Rev 1.4"));
}

// Only the etc file's values are used; nothing from usr/lib is mixed in.
TEST_F(SystemTree, EtcWinsOverUsrLib) {
    write("etc/os-release", "NAME=Fedora\nVERSION_ID=40\n");
    write("usr/lib/os-release", "NAME=Other\n");
    EXPECT_EQ(describe().operatingSystem, QStringLiteral("Fedora 40"));
}

// The tab and \x01 in NAME become spaces. PRETTY_NAME, with a newline inside its quotes, is
// dropped, so NAME and VERSION_ID are used. The 300-character vendor with the product name, whose
// CR and LF become spaces, is cut to kMaxLength.
TEST_F(SystemTree, ValuesBecomeOneShortLine) {
    // Control characters become spaces and long values are cut: the report keeps one line per
    // value. (A quote running over lines is no value at all.)
    write("etc/os-release", "NAME=\"Evil\tDistro\x01X\"\nVERSION_ID=1\nPRETTY_NAME=\"a\nb\"\n");
    write("sys/class/dmi/id/sys_vendor", QByteArray(300, 'v'));
    write("sys/class/dmi/id/product_name", "P\r\nQ");
    const SystemDescription d = describe();
    EXPECT_EQ(d.operatingSystem, QStringLiteral("Evil Distro X 1"));
    EXPECT_EQ(d.hardwareModel.size(), LinuxSystemDescriber::kMaxLength);
    EXPECT_FALSE(d.hardwareModel.contains(QLatin1Char('\n')));
}

// Each case gives os-release text and the NAME expected from it, or nullptr where NAME must be
// absent. Single quotes keep $ literally. Double quotes allow backslash escapes of quote, $,
// backslash and backtick. An unquoted backslash escapes a space. An unterminated quote or a
// newline inside quotes drops the key. Keys are case-sensitive, and comments and lines without an
// equals sign give nothing. Surrounding spaces are trimmed, and an empty value is kept as an empty
// string.
TEST(OsReleaseTest, ParsesAsTheShellWould) {
    const struct {
        const char* text;
        const char* name;  // NAME as read; nullptr: absent
    } cases[] = {
        {"NAME=Plain", "Plain"},
        {"NAME=\"Double quoted\"", "Double quoted"},
        {"NAME='Single $quoted'", "Single $quoted"},
        {R"(NAME="Esc \"q\" \$x \\ \`")", R"(Esc "q" $x \ `)"},
        {"NAME=Unquoted\\ space", "Unquoted space"},
        {"NAME=\"unterminated", nullptr},
        {"# NAME=comment", nullptr},
        {"name=lower-case key", nullptr},
        {"NAME", nullptr},
        {"  NAME=indented  ", "indented"},
        {"NAME=", ""},
        {"NAME=\"two\nlines\"", nullptr},
    };
    for (const auto& c : cases) {
        const auto values = LinuxSystemDescriber::parseOsRelease(c.text);
        SCOPED_TRACE(c.text);
        if (c.name) {
            ASSERT_TRUE(values.contains(QStringLiteral("NAME")));
            EXPECT_EQ(values.value(QStringLiteral("NAME")), QString::fromUtf8(c.name));
        } else {
            EXPECT_FALSE(values.contains(QStringLiteral("NAME")));
        }
    }
}

// NAME is joined with VERSION_ID when both exist. NAME alone stands as it is. PRETTY_NAME is used
// only when NAME is missing. VERSION_ID alone gives an empty string.
TEST(OsReleaseTest, OperatingSystemText) {
    using Map = QMap<QString, QString>;
    const auto os = [](const Map& m) { return LinuxSystemDescriber::operatingSystem(m); };
    EXPECT_EQ(os({{"NAME", "Ubuntu"}, {"VERSION_ID", "24.04"}}), QStringLiteral("Ubuntu 24.04"));
    EXPECT_EQ(os({{"NAME", "Debian GNU/Linux"}}), QStringLiteral("Debian GNU/Linux"));
    EXPECT_EQ(os({{"PRETTY_NAME", "Gentoo Linux"}}), QStringLiteral("Gentoo Linux"));
    EXPECT_EQ(os({{"VERSION_ID", "3"}}), QString());
}

}  // namespace
}  // namespace tw::test
