#ifndef VX_TESTS_SUPPORT_HTTP_RESPONDER_H
#define VX_TESTS_SUPPORT_HTTP_RESPONDER_H

// A small HTTP/1.0 server on 127.0.0.1 (or ::1) for tests of code that
// fetches over HTTP: every request's path goes to a handler that returns
// status and body (with or without its length), or the whole answer as it
// is to be sent; the paths asked for, and the requests whole, are kept in
// order. A handler answering status 0 makes
// the responder keep the connection open without a word (for deadlines); one
// answering keepOpen keeps it open after its answer.

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <atomic>
#include <functional>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

// A socket listening on 127.0.0.1 that nobody serves: the system takes in
// up to backlog connections, which complete and never hear a word, and
// leaves those beyond unanswered.
struct QuietListener
{
    explicit QuietListener(int backlog)
    {
        fd = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
        address.sin_family = AF_INET;
        address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        bind(fd, reinterpret_cast<sockaddr *>(&address), sizeof(address));
        listen(fd, backlog);
        socklen_t len = sizeof(address);
        getsockname(fd, reinterpret_cast<sockaddr *>(&address), &len);
        port = ntohs(address.sin_port);
    }
    ~QuietListener() { close(fd); }
    QuietListener(QuietListener const &) = delete;
    QuietListener &operator=(QuietListener const &) = delete;

    sockaddr_in address{};
    int fd = -1;
    int port = 0;
};

class HttpResponder
{
public:
    struct Reply
    {
        int status;
        std::string body;
        // without it the answer does not say how long it is: the body ends
        // when the connection does
        bool announceLength = true;
        // more header lines, each ended by "\r\n"
        std::string headers = "";
        // when not empty: sent as it is instead of the status, headers and body
        std::string raw = "";
        // the connection stays open after the answer (until the responder ends)
        bool keepOpen = false;
    };
    typedef std::function<Reply(std::string const &path)> Handler;

    // family: AF_INET listens on 127.0.0.1, AF_INET6 on ::1
    explicit HttpResponder(Handler handler, int family = AF_INET) : handler_(std::move(handler))
    {
        listen_ = socket(family, SOCK_STREAM | SOCK_CLOEXEC, 0);
        sockaddr_storage s{};
        socklen_t len = sizeof(sockaddr_in);
        if (family == AF_INET6)
        {
            sockaddr_in6 &a = reinterpret_cast<sockaddr_in6 &>(s);
            a.sin6_family = AF_INET6;
            a.sin6_addr = in6addr_loopback;
            len = sizeof(a);
        }
        else
        {
            sockaddr_in &a = reinterpret_cast<sockaddr_in &>(s);
            a.sin_family = AF_INET;
            a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        }
        bind(listen_, reinterpret_cast<sockaddr *>(&s), len);
        listen(listen_, 16);
        getsockname(listen_, reinterpret_cast<sockaddr *>(&s), &len);
        port_ = ntohs(family == AF_INET6 ? reinterpret_cast<sockaddr_in6 &>(s).sin6_port
                                         : reinterpret_cast<sockaddr_in &>(s).sin_port);
        thread_ = std::thread([this] { Serve(); });
    }

    ~HttpResponder()
    {
        stop_ = true;
        thread_.join();
        close(listen_);
    }

    HttpResponder(HttpResponder const &) = delete;
    HttpResponder &operator=(HttpResponder const &) = delete;

    int Port() const { return port_; }
    // "127.0.0.1:port"
    std::string Authority() const { return "127.0.0.1:" + std::to_string(port_); }

    std::vector<std::string> Paths()
    {
        std::lock_guard<std::mutex> lock(mutex_);
        return paths_;
    }
    // each request as it came, its request line and header lines
    std::vector<std::string> Requests()
    {
        std::lock_guard<std::mutex> lock(mutex_);
        return requests_;
    }

private:
    void Serve()
    {
        std::vector<int> silent;
        while (!stop_)
        {
            pollfd p{listen_, POLLIN, 0};
            if (poll(&p, 1, 50) <= 0)
                continue;
            int c = accept(listen_, nullptr, nullptr);
            if (c < 0)
                continue;
            std::string request;
            char buffer[2048];
            while (request.find("\r\n\r\n") == std::string::npos)
            {
                pollfd q{c, POLLIN, 0};
                if (poll(&q, 1, 5000) <= 0)
                    break;
                ssize_t n = recv(c, buffer, sizeof(buffer), 0);
                if (n <= 0)
                    break;
                request.append(buffer, static_cast<size_t>(n));
            }
            // "GET <path> HTTP/1.0"
            std::string path;
            size_t sp = request.find(' ');
            size_t sp2 = sp == std::string::npos ? sp : request.find(' ', sp + 1);
            if (sp2 != std::string::npos)
                path = request.substr(sp + 1, sp2 - sp - 1);
            {
                std::lock_guard<std::mutex> lock(mutex_);
                paths_.push_back(path);
                requests_.push_back(request);
            }
            Reply reply = handler_(path);
            if (reply.status == 0)
            {
                silent.push_back(c);
                continue;
            }
            std::string answer = !reply.raw.empty()
                                     ? reply.raw
                                     : "HTTP/1.0 " + std::to_string(reply.status) + " X\r\n" +
                                           (reply.announceLength
                                                ? "Content-Length: " + std::to_string(reply.body.size()) + "\r\n"
                                                : std::string()) +
                                           reply.headers + "\r\n" + reply.body;
            size_t sent = 0;
            while (sent < answer.size())
            {
                ssize_t n = send(c, answer.data() + sent, answer.size() - sent, MSG_NOSIGNAL);
                if (n <= 0)
                    break;
                sent += static_cast<size_t>(n);
            }
            if (reply.keepOpen)
                silent.push_back(c);
            else
                close(c);
        }
        for (int c : silent)
            close(c);
    }

    Handler handler_;
    int listen_ = -1;
    int port_ = 0;
    std::atomic<bool> stop_{false};
    std::mutex mutex_;
    std::vector<std::string> paths_;
    std::vector<std::string> requests_;
    std::thread thread_;
};

#endif
