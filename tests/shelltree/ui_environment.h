// The application object for the tree's window tests, with OLE for the
// shell's menus; nothing may fail silently behind a window procedure.
#pragma once

#include <windows.h>
#include <ole2.h>

#include <gtest/gtest.h>

#include "platform/ui/Forms.h"

namespace qd::test {

class UiEnvironment : public ::testing::Environment {
public:
    void SetUp() override {
        OleInitialize(nullptr);
        Application->Initialize();
        Application->OnException = [](TComponent*, const std::exception& e) {
            ADD_FAILURE() << "exception behind a window: " << e.what();
        };
    }
};

inline const auto* const kUiEnvironment = ::testing::AddGlobalTestEnvironment(new UiEnvironment);

}  // namespace qd::test
