/*
 * Holds every message the updater shows, grouped by when it appears: before the wizard opens, in
 * the wizard's dialog, and during the download. Names ending in Start and End are the two halves
 * of a sentence; callers join them around text such as the product name, as RefusalText and
 * UpdateFailedText do. Spaces at the edges of these pieces are part of the joined sentence, so
 * they must not be trimmed.
 */
#pragma once

// The texts the updater shows, byte for byte.

namespace varnolt::update {

// The caption of the wizard's window.
inline constexpr char kWizardCaption[] = "Ombrelay Update Server";

// Before the wizard's dialog opens.
inline constexpr char kAlreadyDownloadedText[] =
    "You have already performed the update download. Restart the application to complete the "
    "update.";
// The text the caller supplies goes between this and kConnectQuestionEnd, whose leading space
// separates it from " updates?".
inline constexpr char kConnectQuestionStart[] =
    "Do you want to connect to the internet and check for ";
inline constexpr char kConnectQuestionEnd[] = " updates?";
// Shown by CheckOutcomeText when the descriptor cannot be fetched from the server.
inline constexpr char kDescriptorNotFoundText[] =
    "Could not locate the setup script on server. Try again later.";
// Shown when the signature is missing or wrong, and also when a listed digest is not well-formed
// hex.
inline constexpr char kNotVerifiedText[] =
    "The update information on the server could not be verified. Try again later.";
inline constexpr char kSetupProgramNotListedText[] =
    "Could not locate 'zsetup' on server. Try again later.";
inline constexpr char kProductNotListedText[] =
    "Could not find any update information on this product. It may be unsupported.";

// Shown for CheckOutcome::FolderNotWritable, when the verified descriptor's copy cannot be
// written.
inline constexpr char kCopyNotWrittenText[] =
    "The update information could not be saved in the program's folder. Check that the disk "
    "is not full and try again.";

// Why this copy cannot be updated here; the product name goes between start and end.
inline constexpr char kInstalledCopyStart[] = "This copy of ";
inline constexpr char kInstalledCopyEnd[] =
    " was installed by the system's package manager and is updated by it. Use the package "
    "manager to update it.";
// Used by RefusalText when the application folder is not writable.
inline constexpr char kFolderNotWritableStart[] = "The folder of this copy of ";
inline constexpr char kFolderNotWritableEnd[] =
    " cannot be written, so it cannot be updated here. Try again as the user who owns the "
    "folder.";
// Same words as kInstalledCopyStart, kept separate so each refusal can change on its own.
inline constexpr char kPathTooLongStart[] = "This copy of ";
inline constexpr char kPathTooLongEnd[] =
    " cannot be updated: the path of its folder is too long. Move it to a folder with a "
    "shorter path and try again.";
// Joined by UpdateUnderWayText when the folder's update lock is held by another copy.
inline constexpr char kUpdateUnderWayStart[] = "Another update of ";
inline constexpr char kUpdateUnderWayEnd[] =
    " in this folder is under way. Try again once it has finished.";

// The wizard's dialog.
inline constexpr char kCheckingText[] =
    "Connecting to our remote server and checking for updates, please wait...";
// The leading spaces belong to the title.
inline constexpr char kTitleStart[] = "   Update ";
// The "&" marks the button's keyboard shortcut letter, as in kRestartText and kFinishedCloseText.
inline constexpr char kNextText[] = "&Next >";
inline constexpr char kCancelText[] = "Cancel";
inline constexpr char kCloseText[] = "Close";
inline constexpr char kRestartText[] = "&Restart program after completion";
inline constexpr char kWelcomeText[] =
    "Welcome to the automatic software update server. From here you can download the latest "
    "updates automatically without the hassle of locating updates as with other software.";
// The product name goes between start and end, as in the new-update pair below.
inline constexpr char kNoUpdatesStart[] = "Currently there are no new updates for ";
inline constexpr char kNoUpdatesEnd[] = ", please try again another time.";
inline constexpr char kNewUpdateStart[] = "There is a new update package available for ";
inline constexpr char kNewUpdateEnd[] = "!";
// Its leading space lets it follow the new-update sentence directly.
inline constexpr char kCriticalText[] =
    " This is a critical update and it is recommended that you download it.";
inline constexpr char kClickNextText[] = "Please click 'Next' to continue with the update...";
// Spaces on both sides join a name and a version number.
inline constexpr char kVersionWord[] = " version ";

// The download.
inline constexpr char kConnectingText[] =
    "Connecting to our remote server and downloading updates, please wait...";
inline constexpr char kInitializingText[] = "Initializing download...";
inline constexpr char kArchiveNotLocatedText[] = "Error: Archive could not be located on server.";
inline constexpr char kSetupNotDownloadedText[] = "Error: Could not download setup executable.";
inline constexpr char kArchiveNotDownloadedText[] = "Error: Could not download update archive.";
inline constexpr char kFailedVerificationText[] = "Error: Downloaded update failed verification.";
inline constexpr char kScriptNotWrittenText[] = "Error: Could not prepare the setup program.";
// The file name goes between this and kSetupNameTakenEnd.
inline constexpr char kSetupNameTakenStart[] =
    "Error: The program's folder already holds a file named ";
inline constexpr char kSetupNameTakenEnd[] = ".";
// The trailing space lets the restart sentence follow.
inline constexpr char kCompletedText[] = "Completed downloading update package. ";
inline constexpr char kRestartingText[] =
    "This application will now be restarted to complete setup.";
inline constexpr char kRestartLaterText[] =
    "You must exit and restart the application for the changes to take effect.";
inline constexpr char kFailedStart[] =
    "The software could not be updated at this time. The server may be down or inaccessible "
    "from this computer. If you want to update this software manually, please visit our web "
    "site at ";
inline constexpr char kFailedEnd[] = "/.";
inline constexpr char kFinishedCloseText[] = "&Close";

}  // namespace varnolt::update
