#include "api/ManagementRoutes.h"

ManagementRoutes::ManagementRoutes(DazivState *state, std::function<bool()> saveAll)
    : m_state(state), m_saveAll(std::move(saveAll))
{
}

ApiReply ManagementRoutes::handle(const HTTPRequest &) const
{
    return ApiReply::error(503, QStringLiteral("AppDelegate not ready"));
}
