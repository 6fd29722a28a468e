#pragma once
// In-process stand-ins for the serial platform: a scripted port that
// records what the host writes and answers from queued bytes, and a port
// backed by the simulated pod's engine. Reads never wait: bytes that are not
// there are a time-out at once.
#include "serial/SerialPort.h"
#include "podsim/PodEngine.h"

#include <deque>
#include <memory>
#include <vector>

namespace orlo::test {

struct TScriptedWire {
    std::vector<std::vector<uint8_t>> written; // one entry per Write call
    std::deque<uint8_t> toHost;                // bytes the host will read
    bool writeFails = false;
    bool open = true;
    std::vector<int> readTimeouts;
};

class TScriptedPort : public ISerialPort {
public:
    explicit TScriptedPort(std::shared_ptr<TScriptedWire> w) : w_(std::move(w)) {}
    int Write(const uint8_t *d, int n, int) override
    {
        if (!w_->open || w_->writeFails)
            return -1;
        w_->written.emplace_back(d, d + n);
        return n;
    }
    int Read(uint8_t *d, int n, int timeoutMs) override
    {
        w_->readTimeouts.push_back(timeoutMs);
        if (!w_->open || int(w_->toHost.size()) < n) {
            w_->toHost.clear();
            return -1;
        }
        for (int i = 0; i < n; ++i) {
            d[i] = w_->toHost.front();
            w_->toHost.pop_front();
        }
        return n;
    }
    // Scripted replies come only when asked for: nothing is left to drop.
    void DiscardInput() override {}
    void Close() override { w_->open = false; }

private:
    std::shared_ptr<TScriptedWire> w_;
};

// Ports listed by friendly name; every open gives a fresh scripted port on
// the same wire.
class TScriptedPorts : public IPortSystem {
public:
    std::vector<TPortEntry> entries;
    std::shared_ptr<TScriptedWire> wire = std::make_shared<TScriptedWire>();
    int opens = 0;
    int slept = 0;
    std::vector<TPortEntry> EnumeratePorts() override { return entries; }
    std::unique_ptr<ISerialPort> OpenPort(int number, std::string *) override
    {
        for (auto &e : entries)
            if (e.number == number) {
                ++opens;
                wire->open = true;
                return std::make_unique<TScriptedPort>(wire);
            }
        return nullptr;
    }
    bool PortHeld(const TPortEntry &) override { return false; }
    void SleepMs(int ms) override { slept += ms; }
};

// A port whose other end is the simulated pod's engine. A restart of the pod
// breaks the open port; the pod is back under the same number at once, or
// after it has been missing from absentListings listings.
class TEnginePorts : public IPortSystem {
public:
    explicit TEnginePorts(podsim::TPodEngine &e, int number = 5) : engine(e), number_(number) {}
    podsim::TPodEngine &engine;
    bool present = true;
    int restarts = 0;
    int absentListings = 0;
    int absentLeft = 0;
    std::vector<std::string> complaints;
    std::vector<std::vector<uint8_t>> written;
    // The frames written of this class and code.
    std::vector<std::vector<uint8_t>> Sent(uint8_t cls, uint8_t code) const
    {
        std::vector<std::vector<uint8_t>> out;
        for (auto &f : written)
            if (f.size() >= 3 && f[1] == cls && f[2] == code)
                out.push_back(f);
        return out;
    }
    std::string friendlyBase = "Orlo Virtual COM Port";
    std::vector<TPortEntry> EnumeratePorts() override
    {
        if (absentLeft > 0) {
            --absentLeft;
            return {};
        }
        if (!present)
            return {};
        return {{friendlyBase + " (COM" + std::to_string(number_) + ")", number_, "engine"}};
    }
    std::unique_ptr<ISerialPort> OpenPort(int number, std::string *) override;
    bool PortHeld(const TPortEntry &) override { return false; }
    void SleepMs(int) override {}

private:
    int number_;
};

class TEnginePort : public ISerialPort {
public:
    explicit TEnginePort(TEnginePorts &p) : p_(p), generation_(p.restarts) {}
    int Write(const uint8_t *d, int n, int) override
    {
        if (!Alive())
            return -1;
        p_.written.emplace_back(d, d + n);
        for (auto &a : p_.engine.Feed(d, size_t(n))) {
            if (a.kind == podsim::TAction::Send)
                toHost_.insert(toHost_.end(), a.bytes.begin(), a.bytes.end());
            else {
                ++p_.restarts; // the port goes away; a new one comes
                p_.absentLeft = p_.absentListings;
            }
        }
        return n;
    }
    int Read(uint8_t *d, int n, int) override
    {
        if (!Alive() || int(toHost_.size()) < n)
            return -1;
        for (int i = 0; i < n; ++i) {
            d[i] = toHost_.front();
            toHost_.pop_front();
        }
        return n;
    }
    void DiscardInput() override {}
    void Close() override { closed_ = true; }

private:
    bool Alive() const { return !closed_ && generation_ == p_.restarts && p_.present; }
    TEnginePorts &p_;
    int generation_;
    bool closed_ = false;
    std::deque<uint8_t> toHost_;
};

inline std::unique_ptr<ISerialPort> TEnginePorts::OpenPort(int number, std::string *)
{
    if (!present || absentLeft > 0 || number != number_)
        return nullptr;
    engine.ResetReceiver();
    return std::make_unique<TEnginePort>(*this);
}

} // namespace orlo::test
