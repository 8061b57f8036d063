// The backup files of pending transactions: one file per approved response, in the key/value line
// format, in the component's PathBackup, named "YrCliSiTef_" + back-end name + "_NNN.tef".
//
// Durability: a backup file is written under a temporary name, synced, renamed over its name and
// its folder synced, so a crash at any instant leaves either no file (or the file as it was) or a
// whole one. Every write and delete goes through the engine's FileOperations, so tests can stop
// at each step.
//
// Besides the response's own lines, a file carries the engine's bookkeeping: 899-001 "S" once the
// transaction was confirmed (written, durably, before the file is deleted, so a crash or a failed
// delete never leads to confirming it twice or undoing it), and 899-004 "S" once its undo was
// decided (written before the undo is sent, so a crash after it finishes the undo at the next
// start-up instead of confirming an undone transaction).
#pragma once

#include <optional>
#include <string>

#include "YrCliSiTefResp.h"
#include "file_operations.h"

// The pattern of the backup files of the back-end named `NomeTef` in `Pasta`.
std::string PadraoArquivosBackup(const std::string& Pasta, const std::string& NomeTef);
// The backup file of number `Numero` (written with at least 3 digits) of that back-end.
std::string NomeArquivoBackup(const std::string& Pasta, const std::string& NomeTef, int Numero);

// Writes the response's content to `NomeArquivo` durably. Throws std::runtime_error on failure;
// the file then holds what it held before.
void GravarArquivoBackup(platform::FileOperations& files, const std::string& NomeArquivo,
                         const TYrCliSiTefResp& Resp);
// Clears `Resp`, loads its content from `NomeArquivo` and derives its properties. Throws
// EYrCliSiTefArquivo "Arquivo: \r\n" + NomeArquivo + "\r\n" + "não encontrado" when the file does
// not exist; std::runtime_error when it cannot be read.
void LerArquivoBackup(platform::FileOperations& files, const std::string& NomeArquivo,
                      TYrCliSiTefResp& Resp);
// Deletes the file (durably); an empty name is ignored. Throws EYrCliSiTefArquivo "Erro ao apagar o
// arquivo:\r\n" + NomeArquivo when it still exists afterwards.
void ApagarArquivo(platform::FileOperations& files, const std::string& NomeArquivo);

// Marks the response confirmed (CNFEnviado, line 899-001 "S") and, when `NomeArquivo` is not
// empty, rewrites its backup file with the mark, durably.
void MarcarConfirmacao(platform::FileOperations& files, const std::string& NomeArquivo,
                       TYrCliSiTefResp& Resp);
// Marks the undo of the response decided (line 899-004 "S") and, when `NomeArquivo` is not empty,
// rewrites its backup file with the mark, durably.
void MarcarDesfazimento(platform::FileOperations& files, const std::string& NomeArquivo,
                        TYrCliSiTefResp& Resp);
// True when the response carries the mark of a decided undo.
bool DesfazimentoDecidido(TYrCliSiTefResp& Resp);

// Why the response read from a backup file cannot be recovered, "" when it can. A file damaged by
// a power cut, cut short, in another encoding or written by something else reads as lines the
// engine does not know: it lacks what every backup carries (the function, a value above 0, the
// payment's index) or names no transaction (no NSU, no authorisation code, no reprint). Recovered,
// it would be reported as an approved payment of nothing.
std::string MotivoBackupInvalido(const TYrCliSiTefResp& Resp);
// Renames the file to `NomeArquivo` + ".invalido", where no recovery looks, for a person to look
// at. Throws std::runtime_error when it cannot.
void SepararBackupInvalido(platform::FileOperations& files, const std::string& NomeArquivo);

// The function a back-end last asked the library to start, as it named it to the library. Kept in
// a file of its own from before the start until the next start-up: a crash after the library
// approved the function but before its backup was written leaves the library holding a transaction
// no one confirms or reports, and the start-up undoes it by what this file says.
struct TYrCliSiTefFuncaoIniciada {
  std::string Documento;  // "43200"
  std::string Data;       // "YYYYMMDD"
  std::string Hora;       // "HHNNSS"
};
// "YrCliSiTef_" + back-end name + "_iniciada.txt" in `Pasta` (no backup file pattern takes it).
std::string NomeArquivoFuncaoIniciada(const std::string& Pasta, const std::string& NomeTef);
// Writes the file durably. Throws std::runtime_error on failure.
void GravarFuncaoIniciada(platform::FileOperations& files, const std::string& NomeArquivo,
                          const TYrCliSiTefFuncaoIniciada& Funcao);
// The function the file names; none when there is no file. Throws std::runtime_error when it
// cannot be read or does not name one.
std::optional<TYrCliSiTefFuncaoIniciada> LerFuncaoIniciada(platform::FileOperations& files,
                                                           const std::string& NomeArquivo);
