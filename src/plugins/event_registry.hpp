#pragma once
// The event plug-in's listeners: which page callback hears which event.
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include <nlohmann/json.hpp>

namespace velmora::plugins {

// One call of a page callback: the owner names the page instance that registered it.
struct Delivery {
  std::string owner;
  std::int64_t handler;
  nlohmann::json event;  // {event, id, payload}
};

class EventRegistry {
 public:
  // Returns the listener's event id.
  std::uint32_t listen(std::string owner, std::string event, std::int64_t handler);
  void unlisten(std::string_view event, std::uint32_t event_id);
  // The deliveries for every listener of the event, in the order they listened.
  std::vector<Delivery> emit(std::string_view event, const nlohmann::json& payload) const;
  // A page went away (reload or close): its listeners go with it.
  void drop_owner(std::string_view owner);
  // The page was replaced: every listener goes.
  void clear() { listeners_.clear(); }
  std::size_t size() const { return listeners_.size(); }

 private:
  struct Listener {
    std::string owner;
    std::string event;
    std::int64_t handler;
    std::uint32_t id;
  };
  std::vector<Listener> listeners_;
  std::uint32_t next_id_ = 1;
};

}  // namespace velmora::plugins
