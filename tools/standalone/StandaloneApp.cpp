/*
 * Runs the app from start to exit around one plugin holder, which sits inside a window or, with no
 * display, stands alone. Start-up builds the holder before the watch on its device manager;
 * shutdown releases them in reverse. A quit request saves the plugin state first.
 */
#include "StandaloneApp.h"

StandaloneApp::StandaloneApp()
{
    juce::PropertiesFile::Options options;
    options.applicationName = getApplicationName();
    options.filenameSuffix = ".settings";
    options.osxLibrarySubFolder = "Application Support";
    options.folderName = "~/.config";
    appProperties.setStorageParameters (options);
}

const juce::String StandaloneApp::getApplicationName()
{
    return juce::CharPointer_UTF8 (JucePlugin_Name);
}

const juce::String StandaloneApp::getApplicationVersion()
{
    return JucePlugin_VersionString;
}

std::unique_ptr<juce::StandalonePluginHolder> StandaloneApp::createPluginHolder()
{
    // False leaves ownership of the settings with appProperties, which must therefore outlive the
    // holder.
    return std::make_unique<juce::StandalonePluginHolder> (appProperties.getUserSettings(), false);
}

void StandaloneApp::initialise (const juce::String&)
{
    if (juce::Desktop::getInstance().getDisplays().displays.isEmpty())
    {
        pluginHolder = createPluginHolder();
    }
    else
    {
        mainWindow = std::make_unique<juce::StandaloneFilterWindow> (
            getApplicationName(), juce::LookAndFeel::getDefaultLookAndFeel().findColour (juce::ResizableWindow::backgroundColourId),
            createPluginHolder());
        mainWindow->setVisible (true);
    }

    // getInstance() finds the holder in both branches, so this must follow its creation.
    deviceWatch = std::make_unique<AudioDeviceWatch> (juce::StandalonePluginHolder::getInstance()->deviceManager);
}

void StandaloneApp::shutdown()
{
    // Goes first because it refers to the device manager inside the holder.
    deviceWatch = nullptr;
    pluginHolder = nullptr;
    mainWindow = nullptr;
    // Comes last to include settings written while the window or holder is destroyed.
    appProperties.saveIfNeeded();
}

void StandaloneApp::systemRequestedQuit()
{
    if (pluginHolder != nullptr)
        pluginHolder->savePluginState();

    if (mainWindow != nullptr)
        mainWindow->pluginHolder->savePluginState();

    if (juce::ModalComponentManager::getInstance()->cancelAllModalComponents())
    {
        // Cancelled dialogs need the message loop to close, so the request repeats after 100 ms,
        // saving again, until none remain.
        juce::Timer::callAfterDelay (100, []
                                     {
                                         if (auto* app = juce::JUCEApplicationBase::getInstance())
                                             app->systemRequestedQuit(); });
    }
    else
    {
        quit();
    }
}

juce::JUCEApplicationBase* juce_CreateApplication()
{
    return new StandaloneApp();
}
