// Incident states as more than the incidents view reads them (the home wall counts open ones).

// `resuelto` is an older spelling of solved.
export function esSolucionada(estado) {
  return estado === 'solucionado' || estado === 'resuelto';
}
