/*
 * Converts a share list to and from JSON, leaving each entry to LocalShare. Entries keep their
 * order both ways.
 */
#include "kit/LocalPreview/LocalShareSnapshot.hpp"

#include "kit/LocalPreview/LocalTunnelJSON.hpp"
#include "platform/Json.hpp"

namespace zentrova::kit {

LocalShareSnapshot LocalShareSnapshot::decode(const platform::Json& json) {
    platform::json::requireObject(json, "share list");
    LocalShareSnapshot snapshot;
    snapshot.epoch = platform::json::requiredString(json, "epoch");
    snapshot.revision = local_tunnel_json::requiredWhole(json, "revision");
    const auto& shares = platform::json::requiredMember(json, "shares");
    // Checked before the loop, because iterating a JSON value that is not an array would not walk
    // a list of shares.
    if (!shares.is_array())
        throw platform::JsonError(platform::JsonError::Code::wrongType, "shares", "not an array");
    // One bad share throws and drops the whole list, so a caller never gets a partial one.
    for (const auto& share : shares)
        snapshot.shares.push_back(LocalShare::decode(share));
    return snapshot;
}

platform::Json LocalShareSnapshot::encode() const {
    platform::Json list = platform::Json::array();
    for (const auto& share : shares)
        list.push_back(share.encode());
    return {{"epoch", epoch}, {"revision", revision}, {"shares", std::move(list)}};
}

} // namespace zentrova::kit
