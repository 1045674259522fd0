/*
 * Keeps page listeners in registration order, with ids taken from one counter, and turns an emit
 * into one delivery for each matching listener.
 */
#include "plugins/event_registry.hpp"

#include <algorithm>

namespace velmora::plugins {

std::uint32_t EventRegistry::listen(std::string owner, std::string event, std::int64_t handler) {
  // Ids start at 1 and increase with each listen, so an id that has been removed is not handed out
  // again before the counter wraps.
  const std::uint32_t id = next_id_++;
  listeners_.push_back({std::move(owner), std::move(event), handler, id});
  return id;
}

void EventRegistry::unlisten(std::string_view event, std::uint32_t event_id) {
  // Both the id and the event name must match, so an unlisten with the wrong event name leaves the
  // listener in place.
  std::erase_if(listeners_, [&](const Listener& l) { return l.id == event_id && l.event == event; });
}

std::vector<Delivery> EventRegistry::emit(std::string_view event,
                                          const nlohmann::json& payload) const {
  std::vector<Delivery> out;
  for (const auto& l : listeners_)
    if (l.event == event)
      out.push_back({l.owner, l.handler,
                     nlohmann::json{{"event", l.event}, {"id", l.id}, {"payload", payload}}});
  return out;
}

void EventRegistry::drop_owner(std::string_view owner) {
  std::erase_if(listeners_, [&](const Listener& l) { return l.owner == owner; });
}

}  // namespace velmora::plugins
