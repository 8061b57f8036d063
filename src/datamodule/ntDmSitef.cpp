#include "ntDmSitef.h"

#include "tef_log.h"

TDmSitef::TDmSitef(DataModuleEnvironment environment) : fEnvironment(std::move(environment)) {
  fTefLogPath =
      PrepareTefLogPath(fEnvironment.base_dir, platform::ToLocalDateTime(fEnvironment.clock->Now()),
                        fEnvironment.regional);
}

void TDmSitef::MessageReceived(ClientChannel& channel, const std::string& message) {
  channel.SendClientMessage(message);
}
