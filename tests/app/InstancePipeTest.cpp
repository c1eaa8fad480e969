/*
 * Tests the named pipe through which a second start hands a line of text to the program already
 * running. One test sends lines with and without a listener and checks where they are heard; the
 * other finds a plain file at the pipe's path. Each unsets XDG_RUNTIME_DIR before it asks for the
 * path, since the path depends on it, and deletes whatever an earlier run left there.
 */
#include <gtest/gtest.h>

#include "../PumpUntil.h"
#include "../ScopedEnv.h"
#include "app/InstancePipe.h"

#include <sys/stat.h>

// The pipe goes into the tests' own data folder, never the user's runtime
// folder, where a running program of the user's listens.

TEST (InstancePipe, ASecondStartReachesTheListenerOnTheMessageThread)
{
    ScopedEnv ownFolder ("XDG_RUNTIME_DIR", std::nullopt);
    const auto path = instancepipe::pipeFile();
    path.deleteFile();
    EXPECT_FALSE (instancepipe::tellRunningInstance ("nobody listens"));

    juce::StringArray heard;
    {
        instancepipe::Listener listener ([&heard] (const juce::String& line) {
            EXPECT_TRUE (juce::MessageManager::getInstance()->isThisTheMessageThread());
            heard.add (line);
        });
        ASSERT_TRUE (listener.listening());
        // lstat looks at the path itself and follows no link, so a link to a pipe would fail here.
        struct stat info {};
        ASSERT_EQ (::lstat (path.getFullPathName().toRawUTF8(), &info), 0);
        EXPECT_TRUE (S_ISFIFO (info.st_mode));
        EXPECT_EQ (info.st_mode & 0777, 0600u);

        EXPECT_TRUE (instancepipe::tellRunningInstance ("--open a.wav"));
        // The line break is heard as a space, so one send stays one line.
        EXPECT_TRUE (instancepipe::tellRunningInstance ("two\nlines"));
        ASSERT_TRUE (pumpUntil ([&heard] { return heard.size() == 2; }, 3000));
        EXPECT_EQ (heard, (juce::StringArray { "--open a.wav", "two lines" }));
    }
    EXPECT_FALSE (path.exists()); // the listener takes its pipe with it
    EXPECT_FALSE (instancepipe::tellRunningInstance ("gone"));
}

TEST (InstancePipe, SomethingElseAtThePipesPathIsLeftAlone)
{
    ScopedEnv ownFolder ("XDG_RUNTIME_DIR", std::nullopt);
    const auto path = instancepipe::pipeFile();
    path.deleteFile();
    ASSERT_TRUE (path.getParentDirectory().createDirectory());
    ASSERT_TRUE (path.replaceWithText ("a file of the user's"));
    {
        instancepipe::Listener listener ([] (const juce::String&) {});
        EXPECT_FALSE (listener.listening());
        EXPECT_FALSE (instancepipe::tellRunningInstance ("--x"));
    }
    EXPECT_EQ (path.loadFileAsString(), "a file of the user's");
    path.deleteFile();
}
