// The CliSiTef back-end's construction, settings, library binding, configuration and the small
// operations that need no dialogue.
#include "YrCliSiTefCliSiTef.h"

#include <filesystem>
#include <string_view>

#include "YrCliSiTef.h"
#include "files.h"

namespace {

// Results of ConfiguraIntSiTefInterativoEx that end Inicializar. Every other one (0, 4, 5, 9,
// above 13, negative) counts as configured.
struct ErroConfiguracao {
  int codigo;
  const char* mensagem;
};
// Searched one entry at a time after the configuration call; on a match the message is shown
// (outside service mode) and then thrown.
constexpr ErroConfiguracao kErrosConfiguracao[] = {
    {1, "Endereço IP inválido ou não resolvido"},
    {2, "Código da loja inválido"},
    {3, "Código de terminal inválido"},
    {6, "Erro na inicialização do TCP/IP"},
    {7, "Falta de memória"},
    {8, "Não encontrou a dll do \"TEF\" ou ela está com problemas"},
    {10, "O PinPad não está devidamente configurado no arquivo CliSiTef.ini"},
    {11, "Dados inválidos passados pela automação."},
    {12,
     "Modo seguro não ativo (possível falta de configuração no servidor SiTef do arquivo "
     ".cha)."},
    {13, "Caminho da DLL inválido (o caminho completo das bibliotecas está muito grande)."},
};

// Every occurrence of `from` in `text` replaced by `to`.
std::string ReplaceAll(std::string text, std::string_view from, std::string_view to) {
  // The search resumes after the inserted text, so a replacement that contains `from` is not
  // scanned again.
  for (size_t at = text.find(from); at != std::string::npos; at = text.find(from, at + to.size())) {
    text.replace(at, from.size(), to);
  }
  return text;
}

}  // namespace

// --- Binder of the build ---

void* DynamicLibraryBinder::Bind(const std::string& path, const char* name, std::string& error) {
  // When loading fails, `error` is filled by LoadDynamicLibrary; a missing symbol fills it below.
  // CarregarFuncao logs this reason.
  platform::LibraryHandle library = platform::LoadDynamicLibrary(path, &error);
  if (library == nullptr) return nullptr;
  void* address = platform::FindLibrarySymbol(library, name);
  if (address == nullptr) error = std::string("no entry point ") + name + " in " + path;
  return address;
}

void DynamicLibraryBinder::Release(const std::string& path) {
  // The library is found again by its path, because Bind keeps no handle.
  platform::FreeDynamicLibrary(platform::FindLoadedLibrary(path));
}

// --- Construction ---

TYrCliSiTefCliSiTef::TYrCliSiTefCliSiTef(TComponent* AOwner,
                                         std::shared_ptr<CliSiTefLibraryBinder> binder)
    : TYrCliSiTefClass(AOwner),
      fBinder(binder ? std::move(binder) : std::make_shared<DynamicLibraryBinder>()),
      fBuffer(std::make_unique<std::array<char, kTamanhoBuffer>>()) {
  // Every file-exchange setting is blanked, because this back-end works through the bound library
  // calls instead.
  SetArqReq("");
  SetArqResp("");
  SetArqSTS("");
  SetArqTmp("");
  SetGPExeName("");
  fpTipo = TYrCliSiTefTipo::gpCliSiTef;
  SetName(kNome);
  // The response gets the engine's clock. fpResp owns the object and fRespCliSiTef only keeps a
  // typed pointer to it, valid while fpResp holds it.
  auto resp = std::make_unique<TYrCliSiTefRespCliSiTef>(*YrCliSiTef().Environment().clock);
  resp->SetTipoGP(TYrCliSiTefTipo::gpCliSiTef);
  fRespCliSiTef = resp.get();
  fpResp = std::move(resp);
}

TYrCliSiTefCliSiTef::~TYrCliSiTefCliSiTef() = default;

// The argument is ignored: the number of copies is always 2.
void TYrCliSiTefCliSiTef::SetNumVias(int) { fpNumVias = 2; }

std::string TYrCliSiTefCliSiTef::CaminhoDLL() const {
  std::string pasta = Trim(fPathDLL);
  // A separator is added only when the folder is non-empty and does not already end in one; a
  // blank fPathDLL yields the bare library name.
  if (!pasta.empty() && pasta.back() != std::filesystem::path::preferred_separator) {
    pasta += std::filesystem::path::preferred_separator;
  }
  return pasta + kNomeDLL;
}

// --- Binding ---

template <typename Function>
void TYrCliSiTefCliSiTef::CarregarFuncao(Function& entrada, const char* nome) {
  // Entries already bound are skipped, so after DescarregarDLL a new call rebinds only the entries
  // it cleared.
  if (entrada != nullptr) return;
  std::string motivo;
  void* endereco = fBinder->Bind(CaminhoDLL(), nome, motivo);
  if (endereco == nullptr) {
    GravaLog(Name() + " CarregarFuncao: " + motivo);
    throw EYrCliSiTefErro(std::string("Erro ao carregar a função:") + nome + " de: " + kNomeDLL);
  }
  entrada = reinterpret_cast<Function>(endereco);
}

void TYrCliSiTefCliSiTef::CarregarFuncoes() {
  EntryPoints& f = fFuncoes;
  // A missing symbol throws at its own line, leaving the earlier entries bound and the later ones
  // null.
  CarregarFuncao(f.ConfiguraIntSiTefInterativoEx, "ConfiguraIntSiTefInterativoEx");
  CarregarFuncao(f.IniciaFuncaoSiTefInterativo, "IniciaFuncaoSiTefInterativo");
  CarregarFuncao(f.LeTrilha3, "LeTrilha3");
  CarregarFuncao(f.LeCartaoSeguro, "LeCartaoSeguro");
  CarregarFuncao(f.LeCartaoDiretoSeguro, "LeCartaoDiretoSeguro");
  CarregarFuncao(f.LeCartaoDiretoEx, "LeCartaoDiretoEx");
  CarregarFuncao(f.ContinuaFuncaoSiTefInterativo, "ContinuaFuncaoSiTefInterativo");
  CarregarFuncao(f.FinalizaTransacaoSiTefInterativo, "FinalizaTransacaoSiTefInterativo");
  CarregarFuncao(f.EscreveMensagemPermanentePinPad, "EscreveMensagemPermanentePinPad");
  CarregarFuncao(f.ObtemQuantidadeTransacoesPendentes, "ObtemQuantidadeTransacoesPendentes");
  CarregarFuncao(f.VerificaPresencaPinPad, "VerificaPresencaPinPad");
}

void TYrCliSiTefCliSiTef::DescarregarDLL() {
  fBinder->Release(CaminhoDLL());
  // The card reads LeCartaoDiretoSeguro and LeCartaoDiretoEx and the pinpad query stay bound:
  // each binding took a reference of its own, so the library stays loaded for them.
  EntryPoints& f = fFuncoes;
  // Nulled so that the next Inicializar binds them again through CarregarFuncao.
  f.ConfiguraIntSiTefInterativoEx = nullptr;
  f.IniciaFuncaoSiTefInterativo = nullptr;
  f.LeTrilha3 = nullptr;
  f.LeCartaoSeguro = nullptr;
  f.FinalizaTransacaoSiTefInterativo = nullptr;
  f.ContinuaFuncaoSiTefInterativo = nullptr;
  f.EscreveMensagemPermanentePinPad = nullptr;
  f.ObtemQuantidadeTransacoesPendentes = nullptr;
}

// --- Start and end ---

std::string TYrCliSiTefCliSiTef::ParametrosConfiguracao() const {
  // The extra lines become one ";"-separated list: the lines "A=1" and "B=2" give
  // "[A=1;B=2];{ValorIncluiTaxa=0;};".
  std::string parametros = ReplaceAll(Trim(JoinLinesCrLf(fParametrosAdicionais)), "\r\n", ";");
  parametros = "[" + parametros + "];{ValorIncluiTaxa=0;};";
  const TYrCliSiTef& tef = YrCliSiTef();
  // The client block is added only when both CNPJs are non-empty, and their trimmed values are the
  // ones written.
  if (!tef.CNPJLoja().empty() && !tef.CNPJReRode().empty()) {
    parametros += "[ParmsClient=1=" + Trim(tef.CNPJLoja()) + ";2=" + Trim(tef.CNPJReRode()) + "];";
  }
  return parametros;
}

void TYrCliSiTefCliSiTef::MostrarCaixaMensagem(const std::string& mensagem) {
  // In service mode no dialogue is shown, but the caller still throws.
  if (!fModoServico) YrCliSiTef().DoExibeMsg(TYrCliSiTefOperacaoMensagem::opmOK, mensagem);
}

void TYrCliSiTefCliSiTef::Inicializar() {
  // Once started, further calls do nothing until DesInicializar.
  if (fpInicializado) return;
  CarregarFuncoes();
  const std::string parametros = ParametrosConfiguracao();
  // The log line carries a fixed "Resultado: 0" and is written before the call is made.
  GravaLog("*** ConfiguraIntSiTefInterativoEx. EnderecoIP: " + platform::FromAnsi(fEnderecoIP) +
           " CodigoLoja: " + platform::FromAnsi(fCodigoLoja) +
           " NumeroTerminal: " + platform::FromAnsi(fNumeroTerminal) + " Resultado: 0" +
           " ParametrosAdicionais: " + parametros);
  // The text values are passed as ANSI strings, with 0 as the fourth argument.
  const int resultado = fFuncoes.ConfiguraIntSiTefInterativoEx(
      fEnderecoIP.c_str(), fCodigoLoja.c_str(), fNumeroTerminal.c_str(), 0,
      platform::ToAnsi(parametros).c_str());
  for (const ErroConfiguracao& erro : kErrosConfiguracao) {
    if (erro.codigo != resultado) continue;
    MostrarCaixaMensagem(erro.mensagem);
    throw EYrCliSiTefErro(erro.mensagem);
  }

  GravaLog(Name() + " Inicializado CliSiTEF");
  try {
    YrCliSiTef().EstadoECF();
  } catch (...) {
    // Only a look at the printer: a printer that does not answer does not stop the start.
  }
  // Set before the recovery below, so if the recovery throws, the next call returns at once
  // instead of configuring again.
  fpInicializado = true;
  // Read before the recovery deletes the backups: the one that holds the interrupted function's
  // transaction settles it.
  std::optional<TYrCliSiTefFuncaoIniciada> interrompida;
  bool guardada = false;
  try {
    interrompida = LerFuncaoIniciada(*YrCliSiTef().Environment().files, ArquivoFuncaoIniciada());
    // guardada is true only when a valid backup already records the same document, which means the
    // function's transaction reached its backup.
    guardada = interrompida && BackupGuardaDocumento(interrompida->Documento);
  } catch (const std::exception& e) {
    GravaLog(Name() + " Inicializar: " + ArquivoFuncaoIniciada() + " - " + e.what());
  }
  // Runs between the read and the undo: the file and the backups are read before this may delete
  // them.
  ConfirmarTransacoesBackup();
  // With guardada set, DesfazerFuncaoInterrompida asks the library nothing and only deletes the
  // file.
  if (interrompida) DesfazerFuncaoInterrompida(*interrompida, guardada);
}

std::string TYrCliSiTefCliSiTef::ArquivoFuncaoIniciada() const {
  return NomeArquivoFuncaoIniciada(YrCliSiTef().PathBackup(), Name());
}

void TYrCliSiTefCliSiTef::GuardarFuncaoIniciada(const TYrCliSiTefFuncaoIniciada& Funcao) {
  try {
    GravarFuncaoIniciada(*YrCliSiTef().Environment().files, ArquivoFuncaoIniciada(), Funcao);
  } catch (const std::exception& e) {
    // Any write failure reaches the caller as the component's file error.
    throw EYrCliSiTefArquivo(std::string("Erro ao gravar o arquivo:\r\n") + e.what());
  }
}

bool TYrCliSiTefCliSiTef::BackupGuardaDocumento(const std::string& Documento) {
  platform::FileOperations& files = *YrCliSiTef().Environment().files;
  // Each backup is loaded into the shared fpResp, replacing what it held, and the first valid one
  // with the same linked document ends the search.
  for (const auto& arquivo :
       files.Find(platform::Utf8Path(PadraoArquivosBackup(YrCliSiTef().PathBackup(), Name())))) {
    try {
      LerArquivoBackup(files, arquivo.string(), *fpResp);
      if (MotivoBackupInvalido(*fpResp).empty() && fpResp->DocumentoVinculado() == Documento) {
        return true;
      }
    } catch (const std::exception&) {
      // A backup that cannot be read guards nothing; the recovery logs it.
    }
  }
  return false;
}

void TYrCliSiTefCliSiTef::EsquecerFuncaoIniciada() {
  // Left behind, the file only makes the next start-up ask the library about a settled function,
  // which has nothing pending for it. So its removal is not synced to disk on its own: the next
  // durable write or removal in the folder (the backup's confirmation mark, the next function's
  // file) carries it.
  try {
    platform::FileOperations& files = *YrCliSiTef().Environment().files;
    const auto arquivo = platform::Utf8Path(ArquivoFuncaoIniciada());
    files.Remove(arquivo);
    // Remove's own result is not used; whether the file still exists decides whether a line is
    // logged.
    if (files.Exists(arquivo)) {
      GravaLog(Name() + " EsquecerFuncaoIniciada: não foi possível apagar " + arquivo.string());
    }
  } catch (const std::exception& e) {
    GravaLog(Name() + " EsquecerFuncaoIniciada: " + e.what());
  }
}

void TYrCliSiTefCliSiTef::DesfazerFuncaoInterrompida(const TYrCliSiTefFuncaoIniciada& Funcao,
                                                     bool Guardada) {
  try {
    // With Guardada the count is forced to 0, so no undo is sent; otherwise the library counts the
    // pending transactions for that date and document.
    const int pendentes = Guardada ? 0
                                   : Ligada(fFuncoes.ObtemQuantidadeTransacoesPendentes)(
                                         Funcao.Data.c_str(), Funcao.Documento.c_str());
    if (pendentes > 0) {
      GravaLog("*** FinalizaTransacaoSiTefInterativo -> Cancelamento: SIM Documento: " +
               Funcao.Documento + " Data: " + Funcao.Data + " Hora: " + Funcao.Hora +
               " (função interrompida antes do backup)");
      // The first argument 0 is the undo, matching the log line's "Cancelamento: SIM".
      Ligada(fFuncoes.FinalizaTransacaoSiTefInterativo)(0, Funcao.Documento.c_str(),
                                                        Funcao.Data.c_str(), Funcao.Hora.c_str());
    }
    // Deleted durably only after the undo call returns. Any exception skips the delete and is only
    // logged, so the file stays for the next start-up to retry.
    ApagarArquivo(*YrCliSiTef().Environment().files, ArquivoFuncaoIniciada());
  } catch (const std::exception& e) {
    GravaLog(Name() + " DesfazerFuncaoInterrompida: " + e.what());
  }
}

void TYrCliSiTefCliSiTef::DesInicializar() {
  // The library entries are released before the base class runs its own teardown.
  DescarregarDLL();
  TYrCliSiTefClass::DesInicializar();
}

void TYrCliSiTefCliSiTef::AtivarGP() {
  // Always throws: there is no local manager program to start for this back-end.
  throw EYrCliSiTefErro("CliSiTef não pode ser ativado localmente");
}

// --- Pinpad and pending count ---

int TYrCliSiTefCliSiTef::DefineMensagemPermanentePinPad(const platform::AnsiString& Mensagem) {
  // The library's result is returned unchanged.
  return Ligada(fFuncoes.EscreveMensagemPermanentePinPad)(Mensagem.c_str());
}

int TYrCliSiTefCliSiTef::ObtemQuantidadeTransacoesPendentes(
    platform::TDateTime Data, const platform::AnsiString& CupomFiscal) {
  auto funcao = Ligada(fFuncoes.ObtemQuantidadeTransacoesPendentes);
  const std::string data =
      platform::FormatDateTime("yyyymmdd", Data, YrCliSiTef().Environment().regional_settings);
  // An empty CupomFiscal goes to the library as a null pointer, not as an empty string; the date
  // goes as yyyymmdd under the environment's regional settings.
  return funcao(data.c_str(), CupomFiscal.empty() ? nullptr : CupomFiscal.c_str());
}

std::string TYrCliSiTefCliSiTef::VerificarPresencaPinPad() {
  Ligada(fFuncoes.EscreveMensagemPermanentePinPad);
  // Any result other than 1, 0 or -1 gives an empty string.
  switch (Ligada(fFuncoes.VerificaPresencaPinPad)()) {
    case 1:
      return "PINPAD conectado com sucesso...";
    case 0:
      return "Nenhum PINPAD conectado...";
    case -1:
      return "Erro na DLL ou arquivo .INI do PINPAD";
    default:
      return "";
  }
}

void TYrCliSiTefCliSiTef::DataHoraAtual(std::string& data, std::string& hora) const {
  const platform::DateTimeParts agora =
      platform::ToLocalParts(YrCliSiTef().Environment().clock->Now());
  // An 8-digit date and a 6-digit time in local time, the lengths LerFuncaoIniciada checks when it
  // reads them back.
  data = ZeroPadded(agora.year, 4) + ZeroPadded(agora.month, 2) + ZeroPadded(agora.day, 2);
  hora = ZeroPadded(agora.hour, 2) + ZeroPadded(agora.minute, 2) + ZeroPadded(agora.second, 2);
}

std::string TYrCliSiTefCliSiTef::FormatarMensagem(const std::string& Mensagem) {
  // "@" is replaced first, then the two characters "/n" (not an escape sequence); both become
  // CRLF, so "A@B/nC" becomes "A\r\nB\r\nC".
  return ReplaceAll(ReplaceAll(Mensagem, "@", "\r\n"), "/n", "\r\n");
}
