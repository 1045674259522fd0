#include "database/catalogue_steps.hpp"

namespace velmora::database {

std::expected<void, std::string> catalogue_steps(velmora::sql::Connection&,
                                                 const velmora::AppHandle&) {
  return {};
}

}  // namespace velmora::database
