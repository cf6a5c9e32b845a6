// SweetAlert2 with its style sheet, loaded on demand by dialogs.js.
import Swal from 'sweetalert2/dist/sweetalert2.esm.js';
import 'sweetalert2/dist/sweetalert2.min.css';

export default Swal;
