// What the command line asks for, before anything is started or asked.
#include <gtest/gtest.h>

#include "app/CommandLine.h"

using tw::cli::Request;
using Kind = Request::Kind;

TEST(CommandLine, EachWordAsksForOneThingAndAnythingElseIsRefused) {
    // Each row is the words after the program name and the whole Request expected back; a row that
    // names only a kind also asserts an empty action, zero minutes and no JSON flag, through the
    // defaults below.
    struct Case {
        QStringList args;
        Kind kind;
        QString action = {};
        int minutes = 0;
        bool json = false;
    };
    const QString start = QStringLiteral("start-focus");
    // Zero and negative counts parse to 0, the same as giving no count, and the FocusControl tests
    // start the default focus for 0 and -3 alike. The count past the int range is expected as 121,
    // a length those tests refuse as out of range, so it can never turn into a length that would
    // run.
    const Case cases[] = {
        {{}, Kind::runApplication},
        {{QStringLiteral("--version")}, Kind::version},
        {{QStringLiteral("--help")}, Kind::help},
        {{QStringLiteral("-h")}, Kind::help},
        {{start}, Kind::action, start},
        {{start, QStringLiteral("15")}, Kind::action, start, 15},
        {{start, QStringLiteral("+15")}, Kind::action, start, 15},
        {{start, QStringLiteral("0")}, Kind::action, start, 0},
        {{start, QStringLiteral("-3")}, Kind::action, start, 0},
        // Far too long stays too long: the running copy refuses it.
        {{start, QStringLiteral("99999999999")}, Kind::action, start, 121},
        {{QStringLiteral("pause-or-resume")}, Kind::action, QStringLiteral("pause-or-resume")},
        {{QStringLiteral("end-focus")}, Kind::action, QStringLiteral("end-focus")},
        {{QStringLiteral("start-or-pause")}, Kind::action, QStringLiteral("start-or-pause")},
        {{QStringLiteral("show-island")}, Kind::action, QStringLiteral("show-island")},
        {{QStringLiteral("switch-style")}, Kind::action, QStringLiteral("switch-style")},
        {{QStringLiteral("switch-style"), QStringLiteral("pill")}, Kind::usageError},
        {{QStringLiteral("status")}, Kind::status},
        {{QStringLiteral("status"), QStringLiteral("--json")}, Kind::status, {}, 0, true},
        // Qt's own options start the application, as the session manager does on restoring.
        {{QStringLiteral("-session"), QStringLiteral("1234abcd")}, Kind::runApplication},
        {{QStringLiteral("-platform"), QStringLiteral("xcb"), QStringLiteral("-reverse")},
         Kind::runApplication},
        {{QStringLiteral("--style=Fusion")}, Kind::runApplication},
        // Mistyped words and options start nothing.
        {{QStringLiteral("pause")}, Kind::usageError},
        {{QStringLiteral("--bogus")}, Kind::usageError},
        {{QStringLiteral("-session")}, Kind::usageError},
        {{QStringLiteral("-platform"), QStringLiteral("xcb"), QStringLiteral("start")},
         Kind::usageError},
        {{start, QStringLiteral("ten")}, Kind::usageError},
        {{start, QStringLiteral("15"), QStringLiteral("20")}, Kind::usageError},
        {{QStringLiteral("end-focus"), QStringLiteral("now")}, Kind::usageError},
        {{QStringLiteral("status"), QStringLiteral("--yaml")}, Kind::usageError},
        {{QStringLiteral("--version"), QStringLiteral("extra")}, Kind::usageError},
    };
    for (const Case& c : cases) {
        // Joins the row's words into the failure message, so a failing row can be told from the
        // others.
        SCOPED_TRACE(c.args.join(QLatin1Char(' ')).toStdString());
        const Request r = tw::cli::parse(c.args);
        EXPECT_EQ(r.kind, c.kind);
        EXPECT_EQ(r.action, c.action);
        EXPECT_EQ(r.minutes, c.minutes);
        EXPECT_EQ(r.json, c.json);
        // A usage error must carry a message and every other kind must leave it empty, so the
        // error text alone tells refusals apart.
        EXPECT_EQ(r.error.isEmpty(), c.kind != Kind::usageError);
    }
}

TEST(CommandLine, TheHelpNamesEveryCommandAndTheExitStatuses) {
    const QString help = tw::cli::usage();
    // Each phrase is checked as a substring, so the text around the commands and exit statuses may
    // change while these phrases stay.
    for (const char* word :
         {"start-focus [MINUTES]", "pause-or-resume", "end-focus", "start-or-pause", "show-island",
          "switch-style", "status [--json]", "Exit status: 0", "1 when it was refused", "2 for"}) {
        EXPECT_TRUE(help.contains(QLatin1String(word))) << word;
    }
}
