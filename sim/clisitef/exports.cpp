// The exported functions: each checks its arguments like a strict vendor library, runs under
// the library's one mutex, and writes its call line to the journal. No exception crosses the
// C interface.
#ifndef _WIN32
#include <dlfcn.h>
#endif

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <exception>
#include <filesystem>
#include <mutex>
#include <string>
#include <thread>

#include "clisitef.h"
#include "journal.h"
#include "library_folder.h"
#include "simulator.h"

namespace clisitef_sim {
namespace {

// One mutex serialises every exported call, and with it every access to the simulator state.
std::mutex g_mutex;
Simulator g_simulator;  // guarded by g_mutex

// A benchmark that loads the library tells the library's time from the engine's by defining this
// counter in its program, exported: each call adds the nanoseconds it took, its scenario delay
// left out.
std::atomic<long long>* OwnTimeCounter() {
#ifdef _WIN32
  // No lookup on Windows, so no time is ever counted there.
  return nullptr;
#else
  // Looked up once in the process's global symbol scope; null when the loading program does not
  // define the counter, and then nothing is added.
  static auto* const counter =
      static_cast<std::atomic<long long>*>(dlsym(RTLD_DEFAULT, "clisitef_sim_own_time_ns"));
  return counter;
#endif
}

// Adds the time from its creation to its end to the counter, but what it is told to leave out.
class OwnTime {
 public:
  OwnTime() : start_(std::chrono::steady_clock::now()) {}
  ~OwnTime() {
    if (std::atomic<long long>* counter = OwnTimeCounter()) {
      *counter += std::chrono::duration_cast<std::chrono::nanoseconds>(
                      std::chrono::steady_clock::now() - start_ - left_out_)
                      .count();
    }
  }
  // Several left-out spans add up, and all of them are taken off at destruction.
  void LeaveOut(std::chrono::steady_clock::duration time) { left_out_ += time; }

 private:
  std::chrono::steady_clock::time_point start_;
  std::chrono::steady_clock::duration left_out_{};
};

// Runs one call: `body` fills in the call line and answers the result; `on_error` is answered
// when something unexpected is thrown. When `body` sets `*delay_ms`, the call takes that long
// before it returns.
template <typename Body>
int Call(const char* function, int on_error, const int* delay_ms, Body body) {
  // Created before the lock and so destroyed after it, so the counted time includes waiting for
  // the mutex and writing the journal.
  OwnTime own_time;
  std::unique_lock lock(g_mutex);
  CallLine line(function);
  // Starts as on_error, so a body that throws answers the caller with that code.
  int result = on_error;
  try {
    result = body(line);
  } catch (const std::exception& error) {
    // Exceptions are noted and swallowed here; none crosses the C interface.
    WriteNote(std::string("internal error: ") + error.what());
  } catch (...) {
    WriteNote("internal error");
  }
  if (delay_ms != nullptr && *delay_ms > 0) {
    // The step is decided and the caller's buffers written; the wait holds nothing, so what the
    // engine calls meanwhile from another thread (the pinpad check) is answered at once.
    lock.unlock();
    const auto start = std::chrono::steady_clock::now();
    std::this_thread::sleep_for(std::chrono::milliseconds(*delay_ms));
    // The sleep is taken off the counter: a 500 ms scenario delay in a call that lasted 505 ms
    // adds about 5 ms.
    own_time.LeaveOut(std::chrono::steady_clock::now() - start);
  }
  try {
    // A journal that cannot be written must not change the call's result, so any failure is
    // dropped.
    WriteJournal(line.Finish(result));
  } catch (...) {
  }
  return result;
}

template <typename Body>
int Call(const char* function, int on_error, Body body) {
  // Calls that never wait pass no delay.
  return Call(function, on_error, nullptr, body);
}

// Notes why, then answers the code, kInvalidArgument unless the caller picks another.
int Refuse(const std::string& why, int code = kInvalidArgument) {
  WriteNote("invalid argument: " + why);
  return code;
}

// The engine takes any result but 10000 as the end of the dialogue, so a refused step ends it
// here too.
int RefuseStep(const std::string& why) {
  Refuse(why);
  // Without this the simulator would still be mid-dialogue while the engine has already treated
  // the dialogue as over.
  g_simulator.Abandon("a call was refused");
  return kInvalidArgument;
}

int NotConfigured() {
  WriteNote("not configured");
  return kNotConfigured;
}

bool IsDigits(const char* text, std::size_t count) {
  // The exact length is required: "1234567" is refused where 8 digits are expected, and so is
  // "123456789".
  return std::strlen(text) == count &&
         std::all_of(text, text + count, [](char c) { return c >= '0' && c <= '9'; });
}

// "12,50": digits, a comma, two digits.
bool IsValue(const char* text) {
  // Only the first comma counts: "12,50" passes, ",50" fails for an empty integer part, and "12,5"
  // and "12,500" fail for not having exactly two decimals.
  const char* comma = std::strchr(text, ',');
  if (comma == nullptr || comma == text) return false;
  return std::all_of(text, comma, [](char c) { return c >= '0' && c <= '9'; }) &&
         IsDigits(comma + 1, 2);
}

// A text from a buffer of known size that may lack its terminating zero.
std::string Bounded(const char* buffer, std::size_t size) {
  // strnlen stops at size, so a buffer with no zero gives exactly size characters and is never
  // read past.
  return std::string(buffer, strnlen(buffer, size));
}

}  // namespace
}  // namespace clisitef_sim

using namespace clisitef_sim;

int CALLING_CONVENTION ConfiguraIntSiTefInterativoEx(const char* EnderecoIP, const char* CodigoLoja,
                                                     const char* NumeroTerminal, int Reservado,
                                                     const char* ParametrosAdicionais) {
  return Call("ConfiguraIntSiTefInterativoEx", kConfigBrokenLibrary, [&](CallLine& line) {
    // Arguments are recorded before any check, so a refused call still leaves its full call line
    // in the journal.
    line.Arg("EnderecoIP", Quote(EnderecoIP))
        .Arg("CodigoLoja", Quote(CodigoLoja))
        .Arg("NumeroTerminal", Quote(NumeroTerminal))
        .Arg("Reservado", Reservado)
        .Arg("ParametrosAdicionais", Quote(ParametrosAdicionais));
    // Configuration refusals answer 11 rather than the general -20 used by the other calls.
    if (!EnderecoIP || !CodigoLoja || !NumeroTerminal || !ParametrosAdicionais) {
      return Refuse("null pointer", kConfigInvalidData);
    }
    if (Reservado != 0) return Refuse("Reservado must be 0", kConfigInvalidData);
    // An optional companion library named by the environment is loaded and noted; whether it loads
    // does not change the result.
    if (const char* companion = std::getenv("CLISITEF_SIM_COMPANION")) {
      const std::string loaded = LoadCompanionLibrary(companion);
      WriteNote("companion " + std::string(companion) + ": " +
                (loaded.empty() ? "not found" : loaded));
    }
    // The simulator's answer becomes the call's result.
    return g_simulator.Configure(LibraryFolder());
  });
}

int CALLING_CONVENTION IniciaFuncaoSiTefInterativo(int Funcao, const char* Valor,
                                                   const char* Documento, const char* Data,
                                                   const char* Hora, const char* Operador,
                                                   const char* Restricoes) {
  return Call("IniciaFuncaoSiTefInterativo", kInvalidArgument, [&](CallLine& line) {
    line.Arg("Funcao", Funcao)
        .Arg("Valor", Quote(Valor))
        .Arg("Documento", Quote(Documento))
        .Arg("Data", Quote(Data))
        .Arg("Hora", Quote(Hora))
        .Arg("Operador", Quote(Operador))
        .Arg("Restricoes", Quote(Restricoes));
    // Nulls and formats are checked before configuration, so a malformed call is refused even on
    // an unconfigured library.
    if (!Valor || !Documento || !Data || !Hora || !Operador || !Restricoes) {
      return Refuse("null pointer");
    }
    if (!IsValue(Valor)) return Refuse("Valor is not digits, a comma and two decimals");
    if (!IsDigits(Data, 8)) return Refuse("Data is not YYYYMMDD");
    if (!IsDigits(Hora, 6)) return Refuse("Hora is not HHNNSS");
    if (!g_simulator.configured()) return NotConfigured();
    // A nonzero answer from BeforeFunction is returned as it stands and no dialogue starts.
    if (const int refused = g_simulator.BeforeFunction(Funcao); refused != 0) return refused;
    const auto& functions = g_simulator.scenario().functions;
    const auto found = functions.find(Funcao);
    if (found == functions.end()) {
      // An unknown code still drops any dialogue in progress, just as a successful start would
      // replace it.
      g_simulator.Abandon("a new function was started");
      WriteNote("no dialogue for function " + std::to_string(Funcao));
      return kUnknownFunction;
    }
    return g_simulator.Start(*found->second, Funcao,
                             {Valor, Documento, Data, Hora, Operador, Restricoes});
  });
}

int CALLING_CONVENTION ContinuaFuncaoSiTefInterativo(int32_t* ProximoComando, int32_t* TipoCampo,
                                                     int16_t* TamanhoMinimo, int16_t* TamanhoMaximo,
                                                     char* Buffer, int32_t TamanhoBuffer,
                                                     int32_t Continua) {
  int delay_ms = 0;
  return Call("ContinuaFuncaoSiTefInterativo", kInvalidArgument, &delay_ms, [&](CallLine& line) {
    // Clamped so the journal read stays within 0..20001 bytes even for a wrong or negative size,
    // which is logged before it is refused; -5 reads nothing.
    const std::size_t readable =
        static_cast<std::size_t>(std::clamp(TamanhoBuffer, 0, kBufferSize));
    const std::string answer = Buffer == nullptr ? std::string() : Bounded(Buffer, readable);
    line.Arg("Buffer", Buffer == nullptr ? Quote(nullptr) : Quote(answer))
        .Arg("TamanhoBuffer", TamanhoBuffer)
        .Arg("Continua", Continua);
    if (!ProximoComando || !TipoCampo || !TamanhoMinimo || !TamanhoMaximo || !Buffer) {
      return RefuseStep("null pointer");
    }
    // Only the one buffer size is accepted.
    if (TamanhoBuffer != kBufferSize) {
      return RefuseStep("TamanhoBuffer must be " + std::to_string(kBufferSize));
    }
    if (Continua < -1 || Continua > 1) return RefuseStep("Continua must be -1, 0 or 1");
    if (!g_simulator.configured()) return NotConfigured();
    // This refusal does not abandon anything, since no dialogue exists.
    if (!g_simulator.in_dialogue()) {
      WriteNote("out of order: no function in progress");
      return kOutOfOrder;
    }
    StepOutput out;
    const int result = g_simulator.Continue(Continua, answer, out);
    *ProximoComando = out.command;
    *TipoCampo = out.field;
    *TamanhoMinimo = static_cast<int16_t>(out.min);
    *TamanhoMaximo = static_cast<int16_t>(out.max);
    // The text is copied with its terminating zero.
    std::memcpy(Buffer, out.buffer.c_str(), out.buffer.size() + 1);
    line.Out("ProximoComando", out.command)
        .Out("TipoCampo", out.field)
        .Out("TamanhoMinimo", out.min)
        .Out("TamanhoMaximo", out.max)
        .Out("Buffer", Quote(out.buffer));
    // Call reads delay_ms through its pointer only after this body returns, so the step's delay
    // applies to this same call.
    delay_ms = out.delay_ms;
    return result;
  });
}

int CALLING_CONVENTION FinalizaTransacaoSiTefInterativo(int Confirma, const char* Documento,
                                                        const char* Data, const char* Hora) {
  // A host slow to take the confirmation: nothing is settled until the wait is over, and the wait
  // holds nothing, so the pinpad check and the pending count are answered meanwhile.
  int delay_ms = 0;
  {
    // The delay is read under the lock but slept outside it, before Call takes the lock again.
    std::lock_guard lock(g_mutex);
    if (g_simulator.configured()) delay_ms = g_simulator.scenario().finalization_delay_ms;
  }
  // An unconfigured library sleeps zero and then refuses inside Call.
  std::this_thread::sleep_for(std::chrono::milliseconds(delay_ms));
  return Call("FinalizaTransacaoSiTefInterativo", kInvalidArgument, [&](CallLine& line) {
    line.Arg("Confirma", Confirma)
        .Arg("Documento", Quote(Documento))
        .Arg("Data", Quote(Data))
        .Arg("Hora", Quote(Hora));
    if (!Documento || !Data || !Hora) return Refuse("null pointer");
    if (Confirma != 0 && Confirma != 1) return Refuse("Confirma must be 0 or 1");
    if (!IsDigits(Data, 8)) return Refuse("Data is not YYYYMMDD");
    if (!IsDigits(Hora, 6)) return Refuse("Hora is not HHNNSS");
    if (!g_simulator.configured()) return NotConfigured();
    // Confirma 1 confirms and 0 undoes; once the arguments pass, the answer is 0.
    g_simulator.Finalize(Confirma == 1, Documento);
    return 0;
  });
}

int CALLING_CONVENTION EscreveMensagemPermanentePinPad(const char* Mensagem) {
  return Call("EscreveMensagemPermanentePinPad", kInvalidArgument, [&](CallLine& line) {
    line.Arg("Mensagem", Quote(Mensagem));
    if (!Mensagem) return Refuse("null pointer");
    if (!g_simulator.configured()) return NotConfigured();
    // The result is whatever the scenario chose for the pinpad message.
    return g_simulator.scenario().pinpad_message;
  });
}

int CALLING_CONVENTION ObtemQuantidadeTransacoesPendentes(const char* Data,
                                                          const char* CupomFiscal) {
  return Call("ObtemQuantidadeTransacoesPendentes", kInvalidArgument, [&](CallLine& line) {
    line.Arg("Data", Quote(Data)).Arg("CupomFiscal", Quote(CupomFiscal));
    if (!Data) return Refuse("null pointer");
    if (!IsDigits(Data, 8)) return Refuse("Data is not YYYYMMDD");
    if (!g_simulator.configured()) return NotConfigured();
    // The date is checked; CupomFiscal may be null and is passed on as it came.
    return g_simulator.PendingTransactions(Data, CupomFiscal);
  });
}

int CALLING_CONVENTION VerificaPresencaPinPad() {
  // Takes no arguments, so there is nothing to record before the check.
  return Call("VerificaPresencaPinPad", kNotConfigured, [&](CallLine&) {
    if (!g_simulator.configured()) return NotConfigured();
    return g_simulator.scenario().pinpad;
  });
}

int CALLING_CONVENTION LeTrilha3(const char* Mensagem) {
  return Call("LeTrilha3", kInvalidArgument, [&](CallLine& line) {
    line.Arg("Mensagem", Quote(Mensagem));
    if (!Mensagem) return Refuse("null pointer");
    if (!g_simulator.configured()) return NotConfigured();
    const Dialogue* dialogue = g_simulator.scenario().read_track3.get();
    if (dialogue == nullptr) {
      WriteNote("the scenario offers no readTrack3");
      return kUnknownFunction;
    }
    // The date and time come from the local clock in the same digit formats
    // IniciaFuncaoSiTefInterativo demands of its caller.
    const std::time_t now = std::time(nullptr);
    std::tm local{};
    localtime_r(&now, &local);
    char date[16];
    char time[16];
    std::strftime(date, sizeof date, "%Y%m%d", &local);
    std::strftime(time, sizeof time, "%H%M%S", &local);
    // -1 stands for this read in place of a function code, with a zero value and empty texts.
    return g_simulator.Start(*dialogue, -1, {"0,00", "", date, time, "", ""});
  });
}

int CALLING_CONVENTION LeCartaoDiretoEx(const char* Mensagem, char* Trilha1, char* Trilha2,
                                        int16_t TempoEspera, int Reservado) {
  return Call("LeCartaoDiretoEx", kInvalidArgument, [&](CallLine& line) {
    // The message is read at most 25 bytes deep, so an unterminated one is not read past.
    line.Arg("Mensagem",
             Mensagem == nullptr ? Quote(nullptr) : Quote(Bounded(Mensagem, kCardMessageSize)))
        .Arg("TempoEspera", TempoEspera)
        .Arg("Reservado", Reservado);
    if (!Mensagem || !Trilha1 || !Trilha2) return Refuse("null pointer");
    if (TempoEspera < 0) return Refuse("TempoEspera cannot be negative");
    if (Reservado != 0) return Refuse("Reservado must be 0");
    if (!g_simulator.configured()) return NotConfigured();
    const ReadCard* card = g_simulator.scenario().read_card.get();
    if (card == nullptr) {
      WriteNote("the scenario offers no readCard");
      return kUnknownFunction;
    }
    // The scenario keeps each track within 128 bytes, so both fit their 129-byte buffers.
    std::memcpy(Trilha1, card->track1.c_str(), card->track1.size() + 1);
    // Both tracks are copied before the result is known, so they are written whatever result the
    // scenario chose.
    std::memcpy(Trilha2, card->track2.c_str(), card->track2.size() + 1);
    line.Out("Trilha1", Quote(card->track1)).Out("Trilha2", Quote(card->track2));
    // The scenario's own result, not 0, is answered.
    return card->result;
  });
}

int CALLING_CONVENTION LeCartaoSeguro(const char* Mensagem) {
  // Both secure reads answer kNotSupported after recording their message, with no checks at all.
  return Call("LeCartaoSeguro", kNotSupported, [&](CallLine& line) {
    line.Arg("Mensagem", Quote(Mensagem));
    return kNotSupported;
  });
}

int CALLING_CONVENTION LeCartaoDiretoSeguro(const char* Mensagem) {
  return Call("LeCartaoDiretoSeguro", kNotSupported, [&](CallLine& line) {
    line.Arg("Mensagem", Quote(Mensagem));
    return kNotSupported;
  });
}
