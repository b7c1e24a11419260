#pragma once
// A relay between the desk and the test cluster, on this machine's loopback
// only, that the tests turn against the desk: it passes the bytes on, or goes
// silent (keeps every connection open and passes nothing more), or answers
// the desk's request for TLS with "no" itself, or takes that request and hands
// the connection to another TLS server (a certificate other than the
// cluster's), or holds each piece it passes on for a while (a server far
// away). Header-only (POSIX sockets), for tests/core too; at most a few
// dozen connections, each pumped by a thread of its own, all ended with it.

#include <arpa/inet.h>
#include <atomic>
#include <memory>
#include <mutex>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <thread>
#include <unistd.h>
#include <vector>

namespace test_relay {

enum class Mode { Pass, Silent, RefuseTls, OtherServer };

class Relay {
public:
    // Relays to `port` on 127.0.0.1 (OtherServer: to `other_port`).
    explicit Relay(int port, int other_port = 0) : to_(port), other_(other_port) {
        listener_ = ::socket(AF_INET, SOCK_STREAM, 0);
        sockaddr_in a = address(0);
        ::bind(listener_, reinterpret_cast<sockaddr*>(&a), sizeof a);
        ::listen(listener_, 16);
        socklen_t n = sizeof a;
        ::getsockname(listener_, reinterpret_cast<sockaddr*>(&a), &n);
        port_ = ntohs(a.sin_port);
        accepting_ = std::thread([this] { accept_all(); });
    }
    ~Relay() {
        done_ = true;
        ::shutdown(listener_, SHUT_RDWR);
        ::close(listener_);
        accepting_.join();
        const std::lock_guard lock(mutex_);
        for (auto& t : pumps_) t.join();
    }
    Relay(const Relay&) = delete;
    Relay& operator=(const Relay&) = delete;

    int port() const { return port_; }
    void set_mode(Mode mode) { mode_ = mode; }
    // Each piece passed on, either way, waits this long first (0: none).
    void set_delay_ms(int ms) { delay_ms_ = ms; }

private:
    static sockaddr_in address(int port) {
        sockaddr_in a{};
        a.sin_family = AF_INET;
        a.sin_port = htons(static_cast<uint16_t>(port));
        a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        return a;
    }
    static int dial(int port) {
        const int s = ::socket(AF_INET, SOCK_STREAM, 0);
        sockaddr_in a = address(port);
        if (::connect(s, reinterpret_cast<sockaddr*>(&a), sizeof a) != 0) {
            ::close(s);
            return -1;
        }
        return s;
    }

    void accept_all() {
        while (!done_) {
            pollfd p{listener_, POLLIN, 0};
            if (::poll(&p, 1, 100) <= 0) continue;
            const int desk = ::accept(listener_, nullptr, nullptr);
            if (desk < 0) continue;
            const std::lock_guard lock(mutex_);
            if (pumps_.size() >= 64) {  // bounded: a test that needs more is wrong
                ::close(desk);
                continue;
            }
            pumps_.emplace_back([this, desk] { pump(desk); });
        }
    }

    // The desk's first message is its request for TLS (8 bytes) when it wants TLS.
    void pump(int desk) {
        int server = -1;
        const Mode at_start = mode_;
        if (at_start == Mode::RefuseTls || at_start == Mode::OtherServer) {
            char request[8];
            if (::recv(desk, request, sizeof request, MSG_WAITALL) != 8) return void(::close(desk));
            const bool asks_tls = request[4] == 0x04 && request[5] == static_cast<char>(0xd2);
            if (at_start == Mode::RefuseTls || !asks_tls) {
                // "No TLS here": a desk that insists leaves; one that does not would go on in plain text.
                ::send(desk, "N", 1, MSG_NOSIGNAL);
                server = dial(to_);
                if (asks_tls || server < 0) return finish(desk, server);
                ::send(server, request, sizeof request, MSG_NOSIGNAL);
            } else {
                ::send(desk, "S", 1, MSG_NOSIGNAL);
                server = dial(other_);
            }
        } else {
            server = dial(to_);
        }
        if (server < 0) return finish(desk, server);
        char buffer[16384];
        while (!done_) {
            if (mode_ == Mode::Silent) {
                ::usleep(20000);
                continue;
            }
            pollfd p[2] = {{desk, POLLIN, 0}, {server, POLLIN, 0}};
            if (::poll(p, 2, 50) <= 0) continue;
            if (mode_ == Mode::Silent) continue;
            bool ended = false;
            for (int i = 0; i < 2; ++i) {
                if (!(p[i].revents & (POLLIN | POLLHUP | POLLERR))) continue;
                const ssize_t n = ::recv(p[i].fd, buffer, sizeof buffer, 0);
                if (const int delay = delay_ms_; n > 0 && delay > 0)
                    ::usleep(static_cast<useconds_t>(delay) * 1000);
                if (n <= 0 || ::send(p[1 - i].fd, buffer, static_cast<size_t>(n), MSG_NOSIGNAL) != n)
                    ended = true;
            }
            if (ended) break;
        }
        finish(desk, server);
    }
    static void finish(int desk, int server) {
        ::close(desk);
        if (server >= 0) ::close(server);
    }

    int to_, other_, port_ = 0;
    int listener_ = -1;
    std::atomic<bool> done_{false};
    std::atomic<Mode> mode_{Mode::Pass};
    std::atomic<int> delay_ms_{0};
    std::thread accepting_;
    std::mutex mutex_;
    std::vector<std::thread> pumps_;
};

}  // namespace test_relay
