// gtest entry for the window tests: the application object is set up once,
// as the program block does.
#include <gtest/gtest.h>

#include "platform/ui/Forms.h"

int main(int argc, char** argv) {
    testing::InitGoogleTest(&argc, argv);
    qd::Application->Initialize();
    return RUN_ALL_TESTS();
}
