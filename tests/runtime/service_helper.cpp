// A stand-in service for the runtime tests. Each argument is one step, run in
// order:
//   listen:PORT   listen on 127.0.0.1:PORT (kept open)
//   connect:PORT  connect to 127.0.0.1:PORT as a client (kept open)
//   say:TEXT      write TEXT and a line feed
//   raw:HEX       write the bytes given in hexadecimal
//   ask:TEXT      write TEXT without a line feed, read one line, say "answer=<line>"
//   ignore-term   ignore SIGTERM
//   block-term    block SIGTERM: one sent stays pending, to be seen in /proc
//   lines:N       write N numbered lines as fast as possible
//   sleep:MS      pause
//   hold          pause until killed
//   exit:CODE     exit at once
#include <arpa/inet.h>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <netinet/in.h>
#include <string>
#include <sys/socket.h>
#include <unistd.h>

static void writeAll(const std::string &text)
{
    size_t done = 0;
    while (done < text.size()) {
        const ssize_t n = ::write(STDOUT_FILENO, text.data() + done, text.size() - done);
        if (n <= 0)
            std::exit(3);
        done += size_t(n);
    }
}

static int socketTo(int port, bool listening)
{
    const int fd = ::socket(AF_INET, SOCK_STREAM, 0);
    const int one = 1;
    ::setsockopt(fd, SOL_SOCKET, SO_REUSEADDR, &one, sizeof one);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_port = htons(uint16_t(port));
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    const int result = listening ? ::bind(fd, reinterpret_cast<sockaddr *>(&address), sizeof address)
                                 : ::connect(fd, reinterpret_cast<sockaddr *>(&address), sizeof address);
    if (result != 0 || (listening && ::listen(fd, 16) != 0)) {
        std::perror(listening ? "listen" : "connect");
        std::exit(2);
    }
    return fd;
}

int main(int argc, char **argv)
{
    for (int i = 1; i < argc; ++i) {
        const std::string step = argv[i];
        const size_t colon = step.find(':');
        const std::string name = step.substr(0, colon);
        const std::string value = colon == std::string::npos ? std::string() : step.substr(colon + 1);
        if (name == "listen" || name == "connect") {
            socketTo(std::atoi(value.c_str()), name == "listen");
        } else if (name == "say") {
            writeAll(value + "\n");
        } else if (name == "raw") {
            std::string bytes;
            for (size_t k = 0; k + 1 < value.size(); k += 2)
                bytes.push_back(char(std::strtol(value.substr(k, 2).c_str(), nullptr, 16)));
            writeAll(bytes);
        } else if (name == "ask") {
            writeAll(value);
            std::string answer;
            char c = 0;
            while (::read(STDIN_FILENO, &c, 1) == 1 && c != '\n')
                answer.push_back(c);
            writeAll("answer=" + answer + "\n");
        } else if (name == "ignore-term") {
            std::signal(SIGTERM, SIG_IGN);
        } else if (name == "block-term") {
            sigset_t term;
            sigemptyset(&term);
            sigaddset(&term, SIGTERM);
            sigprocmask(SIG_BLOCK, &term, nullptr);
        } else if (name == "lines") {
            const long count = std::atol(value.c_str());
            std::string block;
            for (long n = 0; n < count; ++n) {
                block += "GET /api/items/" + std::to_string(n) + " 200 in 12ms\n";
                if (block.size() > 60000) {
                    writeAll(block);
                    block.clear();
                }
            }
            writeAll(block);
        } else if (name == "sleep") {
            ::usleep(useconds_t(std::atol(value.c_str()) * 1000));
        } else if (name == "hold") {
            for (;;)
                ::pause();
        } else if (name == "exit") {
            std::exit(std::atoi(value.c_str()));
        }
    }
    return 0;
}
