#include <gtest/gtest.h>

#include "PumpUntil.h"
#include "app/QuitSignal.h"

#include <csignal>

// Each of the system's ways to end the program is a quit request on the
// message thread (where the program saves a last time), never an end of the
// process; a signal ignored from the start stays ignored; and each goes back
// to its earlier handling afterwards.
TEST (QuitSignal, TermIntAndHupAskTheProgramToQuit)
{
    for (const int sig : { SIGTERM, SIGINT, SIGHUP })
    {
        struct sigaction byDefault {}, earlier {};
        byDefault.sa_handler = SIG_DFL;
        ASSERT_EQ (::sigaction (sig, &byDefault, &earlier), 0); // whatever this process was started with
        int requests = 0;
        {
            const QuitSignal quitSignal ([&] { ++requests; });
            ASSERT_EQ (::raise (sig), 0);
            EXPECT_TRUE (pumpUntil ([&] { return requests > 0; }, 5000)) << sig;
        }
        EXPECT_EQ (requests, 1) << sig;
        struct sigaction now {};
        ASSERT_EQ (::sigaction (sig, nullptr, &now), 0);
        EXPECT_EQ (now.sa_handler, SIG_DFL) << sig;
        ::sigaction (sig, &earlier, nullptr);
    }

    struct sigaction ignore {}, earlier {};
    ignore.sa_handler = SIG_IGN;
    ASSERT_EQ (::sigaction (SIGHUP, &ignore, &earlier), 0);
    int requests = 0;
    {
        const QuitSignal quitSignal ([&] { ++requests; });
        ASSERT_EQ (::raise (SIGHUP), 0);
        pumpUntil ([&] { return requests > 0; }, 200);
    }
    EXPECT_EQ (requests, 0) << "started with nohup: a hang-up is not a quit";
    ::sigaction (SIGHUP, &earlier, nullptr);
}
