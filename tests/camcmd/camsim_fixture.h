/*
 * Runs the camera simulator's engine on its own thread behind a pseudo-terminal registered as a
 * COM port, and opens a Zm1 session to it through that port. session() is meaningful only after
 * Open succeeds, and camera() only once Camera::Create has returned an engine. Close undoes the
 * steps in reverse and resets each one, so it can run more than once; the destructor relies on
 * this to clean up after a failed Open.
 */
#pragma once

// A camera session against the camera simulator's engine, running on a
// pseudo-terminal registered as a COM port.

#include <gtest/gtest.h>

#include <atomic>
#include <memory>
#include <string>
#include <thread>

#include "camsim/camsim.h"
#include "platform/memblock.h"
#include "platform/pty.h"
#include "platform/runtime.h"
#include "zm1cmd.h"

namespace zqtest {

class SimulatedCamera {
public:
    // Starts the camera and opens a session to it at `speedCode`.
    bool Open(const zq::camsim::CameraOptions& options, int comNumber, uint16_t speedCode, std::string* error) {
        camera_ = zq::camsim::Camera::Create(options, error);
        if (!camera_) return false;
        std::string slave;
        if (zq::platform::OpenPtyMaster(&master_, &slave) != zq::platform::PortResult::Ok) {
            *error = "no pseudo-terminal";
            return false;
        }
        if (!zq::platform::RegisterComPort(comNumber, slave, error)) return false;
        com_ = comNumber;
        // The engine must already be answering on the master end before Zm1OpenCommPort, which
        // talks to it over the slave.
        thread_ = std::thread([this] { camera_->Run(master_, stop_); });
        uint16_t port = static_cast<uint16_t>(comNumber);
        uint8_t identity[4] = {zq::camsim::ModelTypeByte(options.model), 0, 0, 0};
        uint16_t memory = 0, state = 0;
        const uint32_t r = Zm1OpenCommPort(&session_, &port, &speedCode, identity, &memory, &state);
        // The open counts as failed when the low 16 bits of the result are nonzero.
        if ((r & 0xFFFF) != 0) {
            *error = std::string("open: ") + Zm1ResultText(r);
            session_ = nullptr;
            return false;
        }
        return true;
    }

    ~SimulatedCamera() { Close(); }

    void Close() {
        // The session is closed first, while the engine thread is still there to answer its close
        // sequence on the line.
        if (session_) Zm1CloseCommPort(session_);
        session_ = nullptr;
        // The thread is joined before the port is unregistered and closed, so it never reads a
        // handle that is gone.
        stop_ = true;
        if (thread_.joinable()) thread_.join();
        if (com_) zq::platform::UnregisterComPort(com_);
        com_ = 0;
        if (master_ != zq::platform::kNoPort) zq::platform::ClosePort(master_);
        master_ = zq::platform::kNoPort;
    }

    Zm1Session session() const { return session_; }
    zq::camsim::Camera& camera() { return *camera_; }

private:
    std::unique_ptr<zq::camsim::Camera> camera_;
    zq::platform::PortHandle master_ = zq::platform::kNoPort;
    int com_ = 0;
    std::atomic<bool> stop_{false};
    std::thread thread_;
    Zm1Session session_ = nullptr;
};

}  // namespace zqtest
