// "/health": the service's state as a support person needs it, without disturbing a sale.
#include "YrCliSiTefBackup.h"
#include "YrCliSiTefTef.h"
#include "file_search.h"
#include "ntDmSitef.h"
#include "router.h"

void TDmSitef::CheckHealth(const std::string& pContent, const TSession*) {
  const RequestObject request(pContent);
  if (!request) return;
  if (GetRequiredField(*request, "type") != "health") {
    SendClientMessage(BuildErrorMessage("Campo type diferente de health."));
    return;
  }
  // The library is asked nothing while an operation runs (or an undo holds the engine): its state
  // is then unknown here, and the operation's own connection is the one waiting for it.
  json::Value back_end_started;
  bool operation_running = fProcessando;
  if (!operation_running) {
    std::unique_lock engine(fEngineMutex, std::try_to_lock);
    if (engine.owns_lock()) {
      back_end_started = fYrCliSiTef->Inicializado(TYrCliSiTefTipo::gpNenhum);
    } else {
      operation_running = true;
    }
  }
  // Unknown (null) when the service around the module tells nothing of itself.
  json::Value connections, certificate_days_left;
  if (fEnvironment.service_facts) {
    const ServiceFacts facts = fEnvironment.service_facts();
    connections = static_cast<int64_t>(facts.connections);
    if (facts.certificate_days_left) certificate_days_left = *facts.certificate_days_left;
  }
  const auto uptime =
      std::chrono::duration_cast<std::chrono::seconds>(fEnvironment.clock->Now() - fCreated);
  json::Object reply;
  reply.Add("type", "health")
      .Add("service_version", GetFileVersionText(fEnvironment.executable_path))
      .Add("library_version",
           GetFileVersionText(platform::Utf8Path(SessionSettings().PathDLL + kCliSiTefLibraryName)))
      .Add("back_end_started", std::move(back_end_started))
      .Add("operation_running", operation_running)
      .Add("connections", std::move(connections))
      .Add("pending_backups",
           static_cast<int64_t>(platform::FindFiles(platform::Utf8Path(PadraoArquivosBackup(
                                                        fBackupFolder, TYrCliSiTefCliSiTef::kNome)))
                                    .size()))
      .Add("certificate_days_left", std::move(certificate_days_left))
      .Add("uptime_seconds", static_cast<int64_t>(std::max<int64_t>(0, uptime.count())));
  SendClientMessage(reply.ToString());
}
