#pragma once
// What every test of the controller on the test's own thread sets up: one Qt application
// with the English catalogue, a private folder tree standing in for the prefix, the home,
// the user's data folder and the sysroot, and the controller started without workers.
#include "core/AppMainController.h"
#include "core/Localized.h"
#include "store/KepLog.h"

#include <QCoreApplication>

#include <gtest/gtest.h>

#include <filesystem>
#include <functional>
#include <memory>
#include <string>
#include <unistd.h>

class ControllerFixture : public ::testing::Test {
protected:
    static void SetUpTestSuite() {
        static int argc = 1;
        static char name[] = "test_core";
        static char* argv[] = {name, nullptr};
        if (!QCoreApplication::instance()) {
            static QCoreApplication application(argc, argv);
            InstallEnglishCatalogue(application);
        }
    }

    void SetUp() override {
        root = std::filesystem::temp_directory_path() /
               ("kep-core-" + std::to_string(getpid()) + "-" +
                ::testing::UnitTest::GetInstance()->current_test_info()->name());
        std::filesystem::remove_all(root);
        std::filesystem::create_directories(root / "prefix/bin");
        std::filesystem::create_directories(userFolder());
    }
    void TearDown() override {
        controller.reset();
        KepLog::dealloc();
        std::filesystem::remove_all(root);
    }

    PathEnvironment environment() const {
        return {(root / "prefix/bin/kepagent").string(), (root / "home").string(), (root / "data").string(), "",
                (root / "sysroot").string()};
    }
    std::filesystem::path userFolder() const { return root / "data/Orvane Systems/KepAgent"; }

    // The controller on this thread: no worker threads, no sleep watching.
    AppMainController& startController(AgentShell& shell,
                                       const std::function<void(AppMainController::Options&)>& adjust = {}) {
        AppMainController::Options options;
        options.watchSleep = false;
        options.startThreads = false;
        if (adjust) adjust(options);
        controller = std::make_unique<AppMainController>(Paths(environment()), shell, options);
        controller->init();
        controller->awakeFromNib();
        return *controller;
    }

    std::filesystem::path root;
    std::unique_ptr<AppMainController> controller;
};
