#pragma once

namespace numora {

class TfmDidMain;

// The main form's creation: the start-up steps in their fixed order, from the
// wave files and the update hand-over to the laid-out board. Leaves with the
// board laid out and FStarting set, or with FStarting cleared and the end
// request filed (the updater started, the server dialog cancelled, the
// connection failed, or a stop signal).
void FormCreate(TfmDidMain& board);

} // namespace numora
