#pragma once

#include <QString>

// The folder of Marquell.ini and of the marker files (ActionWin.txt, MaxAddressWin.txt,
// AddressWin.txt), ending in '/':
//   1. $MARQUELL_CONFIG_DIR when set (tests, portable setups);
//   2. the folder of the executable when this user may write there (a build or an unpacked copy);
//   3. otherwise, for an installed program, $XDG_CONFIG_HOME/marquell/ (~/.config/marquell/).
// The folder is created when missing.
QString ResolveProgramDirectory();
