// What the cashier page writes, in Portuguese (Brazil). The service's own values (statuses such as
// "approved", operation kinds such as "credit") stay English on the wire and in corvane-tef.js:
// they are translated here, for display only. No DOM: Node's tests import it as it is.

const AMOUNT = new Intl.NumberFormat('pt-BR', {
  minimumFractionDigits: 2,
  maximumFractionDigits: 2,
});

/** An amount of reais as a Brazilian reads it: 1234.56 → "1.234,56". Other values as they came. */
export function formatAmount(value) {
  if (typeof value === 'number' && Number.isFinite(value)) return AMOUNT.format(value);
  return value === undefined || value === null ? '' : String(value);
}

/**
 * "12,50", "1.234,50", "12.50" or "12" as a number of reais; null when it is no amount. A comma
 * makes the dots thousands separators; without one, a dot is the decimal point.
 */
export function readAmount(text) {
  const compact = String(text).trim().replace(/\s/g, '').replace(/^R\$/i, '');
  const normalised = compact.includes(',') ? compact.replace(/\./g, '').replace(',', '.') : compact;
  if (!/^\d+(\.\d{1,2})?$/.test(normalised)) return null;
  return Number(normalised);
}

const OPERATIONS = { credit: 'Crédito', debit: 'Débito', pix: 'Pix', reprint: 'Reimpressão' };
const CANCELLATIONS = {
  credit: 'Cancelamento de crédito',
  debit: 'Cancelamento de débito',
  pix: 'Cancelamento de Pix',
};

/** The kind of a result entry (corvane-tef.js's `operation` and `cancellation`) for the cashier. */
export function operationLabel({ operation, cancellation = false }) {
  if (cancellation) return CANCELLATIONS[operation] ?? `Cancelamento (${operation ?? '?'})`;
  return OPERATIONS[operation] ?? String(operation ?? '');
}

const PINPAD_STATUSES = { connected: 'Conectado', disconnected: 'Desconectado', error: 'Erro' };

export function pinpadStatusLabel(status) {
  return PINPAD_STATUSES[status] ?? String(status ?? '');
}

// The library words a refusal by the card's network this way ("Negada pelo autorizador (51)",
// "Transacao negada", "Recusada"), and its own end of an operation the cashier stopped so.
const REFUSAL = /\b(negad[ao]|recusad[ao])\b/i;
const OPERATOR_CANCEL = /\bcancelad[ao] pelo operador\b/i;

/**
 * How an operation ended, for the headline of the result: { outcome, label, detail }, outcome
 * "approved", "refused", "operator-cancel" or "not-done". A refusal and a cancel both end with the
 * same result ("canceled", "Transação TEF não realizada."); what tells them apart is the library's
 * notice that the cashier acknowledged just before (`notice`), and whether the cashier asked to
 * stop the operation (`cancelRequested`). The notice comes first: a refusal that arrives after a
 * late click on Cancel is still a refusal.
 */
export function describeOutcome({ status }, { notice = '', cancelRequested = false } = {}) {
  if (status === 'approved') return { outcome: 'approved', label: 'Aprovada', detail: '' };
  if (REFUSAL.test(notice)) {
    return { outcome: 'refused', label: 'Recusada pelo emissor', detail: notice };
  }
  if (OPERATOR_CANCEL.test(notice) || cancelRequested) {
    return { outcome: 'operator-cancel', label: 'Cancelada pelo operador', detail: '' };
  }
  const label = status === 'unauthorized' ? 'Não autorizada' : 'Não realizada';
  return { outcome: 'not-done', label, detail: notice };
}

/** The result panel of a page loaded again while an operation of its sale runs. */
export const RUNNING_ELSEWHERE =
  'Uma operação desta venda está em andamento; os diálogos dela ficam com a página que a ' +
  'iniciou. Recarregue esta página quando ela terminar para ver o resultado.';

/** Before the reason why a page loaded again could not learn how its sale stands. */
export const STATUS_UNKNOWN = 'Não foi possível consultar a situação da venda:';
