#pragma once

#include <cstddef>
#include <memory>

namespace httplib {
class Server;
}

// An HTTP server for the page as both modes of trelvane-server run it: `workers` connection
// threads, one server per port, answers at once, the security headers on every answer, scripts
// sent uncompressed.
std::unique_ptr<httplib::Server> NewPageHttpServer(size_t workers);
