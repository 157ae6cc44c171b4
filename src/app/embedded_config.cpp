// The configuration with the front end of this build; compiled into the
// application only, since the generated table comes with it.
#include "app/app_config.hpp"

namespace ordanex {

const AppConfig& app_config() {
  static const AppConfig config = app_config_with_assets(embedded_front_end());
  return config;
}

}  // namespace ordanex
