#include <gtest/gtest.h>

#include "ScopedEnv.h"
#include "daw/TestEnv.h"

// This executable is no test host of the ARA hooks: a set variable stays unseen.
TEST (TestEnv, IsNullOutsideTheTestHosts)
{
    ScopedEnv set ("VELMORA_ARA_TEST_EDIT", "25");
    EXPECT_EQ (testEnv ("VELMORA_ARA_TEST_EDIT"), nullptr);
}
