#pragma once

#include "platform/net/HttpClient.h"

#include <QString>

namespace numora {

// Names that the update server and its package define; they stay as the
// server spells them on every platform.
inline constexpr char16_t VersionFilePath[] = u"/Update/NUMORA/NumoraV.inf";
inline constexpr char16_t PackagePath[] = u"/Update/VexaUpdate/UpdateV.cab";
inline constexpr char16_t PackageFileName[] = u"UpdateV.cab";
// The package's detached signature lies beside it under its name plus this.
inline constexpr char16_t SignatureSuffix[] = u".sig";
inline constexpr char16_t UpdaterFileName[] = u"Vexa_Update.exe";
inline constexpr char16_t UpdaterParameter[] = u"NUMORA";

// The program file in the program folder whose version is compared.
inline constexpr char16_t ProgramFileName[] = u"NUMORA";

// Scheme, host and port of the update server: NUMORA_UPDATE_URL when set,
// else the built-in address. Never ends with "/", so paths can be appended.
// Empty when NUMORA_UPDATE_URL is set empty or to "off": the self-update is
// switched off (a PC that takes its updates from the chain's apt repository).
QString UpdateServerAddress();

// True when the program is to end: an end request, or a stop signal that the
// user-interface thread has not taken yet because a request to the update
// server holds it. Such a stop is filed as the end request it is, so that
// start-up ends at its next step. Requests to the update server give up on it.
bool UpdateAbandoned();

// A request to the update server: given up after totalMs in all, after 5 s
// without a byte, with a body over maxBytes, and when UpdateAbandoned says so.
HttpClient UpdateServerRequest(int totalMs, qint64 maxBytes);

} // namespace numora
