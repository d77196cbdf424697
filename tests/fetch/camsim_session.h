#pragma once

#include <QTest>

#include <gtest/gtest.h>

#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "harness.h"
#include "main_window.h"
#include "startup.h"

// pixfetch's session in this process against camsim, through the build's
// zmxhost, for tests of the main window and the windows it opens.
namespace zq::fetch {

class CamsimSessionTest : public ::testing::Test {
protected:
    static constexpr int kWaitMs = 120000;

    // runtime names the folder of the test's servers and files.
    explicit CamsimSessionTest(const char* runtime) : rt_(runtime) {}

    void SetUp() override {
        for (const char* program : {"camsim", "zmxhost", "libzmxshare.so"})
            if (!std::filesystem::exists(harness::Bin(program))) GTEST_SKIP() << program << " is not built";
        std::filesystem::create_directories(camera_);
        std::filesystem::create_directories(rt_.Scratch("settings"));
        options_.settingsPath = rt_.Scratch("settings") + "/dcctrl.dat";
        options_.findUsbPort = [] { return std::string(); };
    }

    void TearDown() override {
        session_.reset();
        camsim_.Stop();
        harness::StopServers(rt_.dir());
    }

    // Starts camsim as model on camera_ (with extra arguments) and the
    // session; the main window once it has settled, or null.
    MainWindow* Open(const std::string& model, const std::vector<std::string>& extra = {}) {
        std::vector<std::string> args = {"--model", model, "--files", camera_};
        args.insert(args.end(), extra.begin(), extra.end());
        std::string error;
        EXPECT_TRUE(camsim_.Start(args, &error)) << error;
        settings::ConnectionParams p;
        EXPECT_TRUE(ObtainConnectionParams(
            {QString::fromStdString(model), QString::fromStdString(camsim_.com()), QStringLiteral("115200")}, options_,
            &p));
        session_ = std::make_unique<FetchSession>(options_);
        MainWindow* window = nullptr;
        QObject::connect(session_.get(), &FetchSession::mainWindowShown, [&](MainWindow* w) { window = w; });
        session_->Start(p);
        EXPECT_TRUE(QTest::qWaitFor([&] { return window != nullptr; }, kWaitMs));
        if (window) {
            EXPECT_TRUE(Idle(window));
        }
        return window;
    }

    static bool Idle(MainWindow* w) { return QTest::qWaitFor([w] { return !w->busy(); }, kWaitMs); }

    harness::Runtime rt_;
    std::string camera_ = rt_.Scratch("camera");
    harness::Camsim camsim_;
    FetchOptions options_;
    std::unique_ptr<FetchSession> session_;
};

}  // namespace zq::fetch
