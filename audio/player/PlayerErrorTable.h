// The player's error codes and their texts, in one table.
#pragma once

enum PlayerError : unsigned {
    errNone = 0,
    errMemory = 1,
    errNoDecoder = 2,
    errFileOpen = 3,
    errStreamClosed = 4,
    errThread = 5,
    errParameter = 6,
    errWaveOut = 7,
    errManagedStream = 8,
    errNotManagedStream = 9,
    errNoWaveOutDevice = 10,
    errDecoderCreation = 11,
    errEventCreation = 12,
    errUnknownFormat = 13,
    errNotSeekable = 14,
    errBeat = 15,
    errDecoderInit = 16,
    errSampleRate = 17,
    errDecoderInitialization = 18,
    errPatentFree = 19,
    errImageFormat = 20,
    errWaveInFormat = 21,
    errEncoderFormat = 22,
    errSaveFile = 23,
    errEncoderCreation = 24,
    errEncoder = 25,
    errNoId3 = 26,
    errUnknown = 27,
};

// The text of a code; codes beyond the table give the text of 27.
const char16_t* PlayerErrorText(unsigned code);
