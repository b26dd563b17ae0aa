// The Qt shell's tests: the window as the user meets it (window_test.cpp), the shell's own work
// (shell_test.cpp), and the state at a glance with the virtual device (tray_test.cpp). One class,
// so that a single test can be picked by name.
#pragma once

#include <QObject>

// Declares the slots that Qt Test finds through the meta-object and runs as tests: private,
// returning void and taking no arguments. It calls them in the order they are declared, so moving
// a line moves that test in a full run. A slot whose name ends in _data is not a test itself but
// supplies the rows for the slot of the same name without the ending. The class has no fields and
// none of the reserved slots init, cleanup, initTestCase or cleanupTestCase, so nothing is set up
// or cleared away here between one test and the next.
class WindowTests : public QObject {
    Q_OBJECT

  private slots:
    // window_test.cpp
    void windowIsBuiltToTheTemplate();
    void theLinkLineCanBeSelectedWithTheMouse();
    void startupLinesAreShown();
    void clearMessagesEmptiesTheLogAndTurnsTheLampsOff();
    void enterOnTheFocusedButtonPressesIt();
    // Called before helpMenuItems to add named rows; that slot then runs once for each row and can
    // fetch the row's values by column name. The two are tied by name alone, so rename both
    // together.
    void helpMenuItems_data();
    void helpMenuItems();
    void everyWayOfClosingRunsTheShutdown_data();
    void everyWayOfClosingRunsTheShutdown();
    void withATrayTheKeysThatCloseHideTheWindow_data();
    void withATrayTheKeysThatCloseHideTheWindow();
    void logLinesKeepEveryByte();
    void newestLineIsScrolledIntoViewWhileMinimised();
    void windowGrowsForTheLogAndKeepsItsSize();
    void aFifoInPlaceOfTheWindowStateIsLeftAlone_data();
    void aFifoInPlaceOfTheWindowStateIsLeftAlone();
    void aPortHeldAtStartIsNamedAndTakenOnceFree();

    // shell_test.cpp
    void dialogUnitsRoundAsWindowsDoes_data();
    // A single row can be run by giving its tag after a colon, as in
    // dialogUnitsRoundAsWindowsDoes:tag.
    void dialogUnitsRoundAsWindowsDoes();
    void displayProbeNeverOpensWhatIsNotThere();
    void startupFailureBoxIsOwnedAndEndsTheProgram();
    void closeWhileABoxIsUpEndsTheProgram();
    void aBoxAskedForAsTheWindowEndsGoesToStandardError();
    void aBoxThatDoesNotWaitLeavesEveryoneRunning();
    void lampSelfTestRunsOnTheShellsTimer();
    void lineFromAnotherThreadIsShown();
    void threadWaitingInSendIsReleasedWhenTheWindowGoes();
    void descriptorsAreWatchedOnTheUiThread();
    void postsFromTheUiThreadWakeNothingAndAreHandledInOrder();

    // settings_test.cpp
    void settingsDialogWritesTheFileAndANewStartHonoursIt();
    void saveAndRestartEndsThisCopyTheOrdinaryWay();
    void aBadSettingIsShownAndNothingIsWritten();
    void aButtonLearnedFromTheVirtualDeviceIsSaved();
    void theBindingsListShowsWhatTheShortcutLineHolds();
    void aSecondSaveKeepsWhatTheFirstWrote();
    void aHandEditWhileRunningIsShownAndKept();
    void aFileWithAByteOrderMarkIsEditedInPlace();
    void aFifoInPlaceOfTheSettingsFileIsNamedAndLeftAlone();
    void eachKeysChoiceSaysWhatItReaches_data();
    void eachKeysChoiceSaysWhatItReaches();
    void tabGoesThroughTheSettingsAsTheyAreRead();

    // tray_test.cpp
    void virtualButtonSendsPressAndRelease_data();
    void virtualButtonSendsPressAndRelease();
    void lampWordShowsInThePictureAndTheIcons_data();
    void lampWordShowsInThePictureAndTheIcons();
    void tooltipFollowsTheClientAndTheDevice();
    void tooltipNamesTheButtonsBoundWithoutAClient();
    void trayMenuRunsTheWindowsCommands();
    void noVirtualDeviceWithoutTheSimulatedDriver();
    void untypedShortcutsShowInTheTooltipAndTheTrayAsksAgain();
    void trayIconIsMadeOnceTheDesktopHasATray();
    void wholeIconFadesWithoutADevice();
    void everyStateHasItsPictureInEverySize();
    void aClientsProgramNameIsShownAsTheTextItIs();

    // devices_test.cpp
    void devicesDialogListsNodesWithProfileAndAccess();
    void devicesDialogListsTheSimulatedDeviceAndSaysWhyLearnWaits();
    void learnedProfileIsUsedWithoutARestart();
    void learnSaysTheDeviceHasGoneAndLetsGoWhenClosed();
    void learnShowsAHostileDeviceNameAsPlainText();
    void devicesDialogToolTipsShowNodeTextsAsTheyAre();
};
