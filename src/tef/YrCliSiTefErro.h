// Exceptions of the TEF engine. Each carries the engine's message as text (UTF-8).
#pragma once

#include <stdexcept>

// Every failure the engine itself reports.
class EYrCliSiTefErro : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

// The TEF manager did not acknowledge a request in time.
class EYrCliSiTefGPNaoResponde : public EYrCliSiTefErro {
 public:
  using EYrCliSiTefErro::EYrCliSiTefErro;
};

// A request was made to a back-end that is not initialised.
class EYrCliSiTefGPNaoInicializado : public EYrCliSiTefErro {
 public:
  using EYrCliSiTefErro::EYrCliSiTefErro;
};

// The TEF manager's status file does not match the request.
class EYrCliSiTefSTSInvalido : public EYrCliSiTefErro {
 public:
  using EYrCliSiTefErro::EYrCliSiTefErro;
};

// A file of the engine is missing or could not be renamed or deleted.
class EYrCliSiTefArquivo : public EYrCliSiTefErro {
 public:
  using EYrCliSiTefErro::EYrCliSiTefErro;
};

// The fiscal printer failed or is not free.
class EYrCliSiTefECF : public EYrCliSiTefErro {
 public:
  using EYrCliSiTefErro::EYrCliSiTefErro;
};
