// The eleven entry points of the stand-in TEF library, as the CliSiTef back-end binds them by
// name. Texts are zero-terminated 8-bit strings. Every function checks what it receives and
// answers a bad call with an error code (below); none of them keeps a pointer after it returns.
//
// Calls are expected from one thread at a time (the engine serves one caller), but the library
// serialises them anyway.
#pragma once

#include <cstdint>

#include "dynamic_library.h"  // CALLING_CONVENTION: stdcall on Windows, as the vendor's library

#if defined(_WIN32)
#define CLISITEF_EXPORT extern "C" __declspec(dllexport)
#else
#define CLISITEF_EXPORT extern "C" __attribute__((visibility("default")))
#endif

namespace clisitef_sim {

// Results of our own besides the ones a scenario chooses.
constexpr int kContinue = 10000;         // a command waits / the dialogue goes on
constexpr int kNotConfigured = -1;       // called before a successful configuration
constexpr int kUnknownFunction = -3;     // no dialogue for this function code in the scenario
constexpr int kInvalidArgument = -20;    // null pointer, wrong size, value out of range
constexpr int kOutOfOrder = -21;         // no function in progress
constexpr int kNotSupported = -22;       // secure card reads
constexpr int kRanOutOfSteps = -23;      // a dialogue's steps ran out without a final step
constexpr int kTransactionOpen = -24;    // openTransactions "refused": a start while one is open
constexpr int kReversalRefused = 12;     // a reversal check failed (a scenario may choose another)
constexpr int kConfigInvalidData = 11;   // configuration called with a null pointer
constexpr int kConfigBrokenLibrary = 8;  // the scenario could not be loaded
constexpr int kBufferSize = 20001;       // the only dialogue buffer size accepted
constexpr int kCardMessageSize = 25;     // LeCartaoDiretoEx buffers, in bytes
constexpr int kTrackSize = 129;

}  // namespace clisitef_sim

CLISITEF_EXPORT int CALLING_CONVENTION ConfiguraIntSiTefInterativoEx(
    const char* EnderecoIP, const char* CodigoLoja, const char* NumeroTerminal, int Reservado,
    const char* ParametrosAdicionais);
CLISITEF_EXPORT int CALLING_CONVENTION
IniciaFuncaoSiTefInterativo(int Funcao, const char* Valor, const char* Documento, const char* Data,
                            const char* Hora, const char* Operador, const char* Restricoes);
CLISITEF_EXPORT int CALLING_CONVENTION ContinuaFuncaoSiTefInterativo(
    int32_t* ProximoComando, int32_t* TipoCampo, int16_t* TamanhoMinimo, int16_t* TamanhoMaximo,
    char* Buffer, int32_t TamanhoBuffer, int32_t Continua);
CLISITEF_EXPORT int CALLING_CONVENTION FinalizaTransacaoSiTefInterativo(int Confirma,
                                                                        const char* Documento,
                                                                        const char* Data,
                                                                        const char* Hora);
CLISITEF_EXPORT int CALLING_CONVENTION EscreveMensagemPermanentePinPad(const char* Mensagem);
CLISITEF_EXPORT int CALLING_CONVENTION ObtemQuantidadeTransacoesPendentes(const char* Data,
                                                                          const char* CupomFiscal);
CLISITEF_EXPORT int CALLING_CONVENTION VerificaPresencaPinPad();
CLISITEF_EXPORT int CALLING_CONVENTION LeTrilha3(const char* Mensagem);
CLISITEF_EXPORT int CALLING_CONVENTION LeCartaoDiretoEx(const char* Mensagem, char* Trilha1,
                                                        char* Trilha2, int16_t TempoEspera,
                                                        int Reservado);
CLISITEF_EXPORT int CALLING_CONVENTION LeCartaoSeguro(const char* Mensagem);
CLISITEF_EXPORT int CALLING_CONVENTION LeCartaoDiretoSeguro(const char* Mensagem);
