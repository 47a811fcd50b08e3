/*
 * Sets up OLE and the Application object through a gtest environment before the window tests run.
 */
#include <windows.h>
#include <ole2.h>

#include <gtest/gtest.h>

#include "platform/ui/Forms.h"

namespace {

class UiEnvironment : public ::testing::Environment {
public:
    void SetUp() override {
        OleInitialize(nullptr);
        qd::Application->Initialize();
        qd::Application->SetTitle("ZEL QD FTP");
    }
};

// gtest takes ownership and deletes the environment.
const auto* const kEnv = ::testing::AddGlobalTestEnvironment(new UiEnvironment);

}  // namespace
