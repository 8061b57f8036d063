// The engine's records and the back-end base class: key/value content, the request and the
// response records with the response of a file-exchange TEF manager, the base class of the
// back-ends with their list, and the list of pending responses.
#pragma once

#include "YrCliSiTefArquivo.h"
#include "YrCliSiTefBackEnd.h"
#include "YrCliSiTefConsts.h"
#include "YrCliSiTefErro.h"
#include "YrCliSiTefReq.h"
#include "YrCliSiTefResp.h"
#include "YrCliSiTefRespTXT.h"
#include "YrCliSiTefRespostasPendentes.h"
