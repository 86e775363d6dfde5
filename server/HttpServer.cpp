#include "server/HttpServer.h"

#include "server/CRequestGuard.h"

#include <httplib.h>
#include <sys/socket.h>

std::unique_ptr<httplib::Server> NewPageHttpServer(size_t workers)
{
    auto server = std::make_unique<httplib::Server>();
    server->new_task_queue = [workers] { return new httplib::ThreadPool(workers); };
    // SO_REUSEADDR alone: a restart may bind while old connections linger, but a second server
    // on a port in use fails instead of taking turns with the first one over its connections
    // (httplib's default SO_REUSEPORT would allow that, each serving another knowledge base).
    server->set_socket_options([](socket_t sock) {
        const int yes = 1;
        setsockopt(sock, SOL_SOCKET, SO_REUSEADDR, &yes, sizeof(yes));
    });
    // Without it a small answer on a kept-alive connection waits for the browser's delayed ACK,
    // some 40 ms each. httplib sets it on the listening socket; Linux hands it on to every
    // socket accept() returns.
    server->set_tcp_nodelay(true);
    httplib::Headers headers;
    for (const auto& [name, value] : CRequestGuard::SecurityHeaders()) {
        headers.emplace(name, value);
    }
    server->set_default_headers(std::move(headers));
    // httplib compresses every response whose type is text/* or exactly "application/javascript"
    // when the browser accepts it, with brotli at its slowest setting: over a second for the page
    // bundle on each load, for a host on the same machine. Scripts get a type it leaves alone;
    // the answers' JSON type with its charset is left alone too. Style sheets and the page are small.
    server->set_file_extension_and_mimetype_mapping("js", "application/javascript; charset=utf-8");
    return server;
}
