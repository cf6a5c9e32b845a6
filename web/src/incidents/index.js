// Incident reports. Filled in by the incidents feature; the core calls the loader below
// after a sign-in and when the "incidencias" view opens.

export async function cargarIncidencias() {}
