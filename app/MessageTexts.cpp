/*
 * Keeps the window's texts as two constant tables of the same shape and picks one by language id.
 * The tables live as long as the program, so the returned references and pointers stay valid.
 */
#include "app/MessageTexts.h"

namespace qvz {

// clang-format off
const MessageTexts kEnglishTexts = {
    "Make sure the instrument and \r\ncomputer are properly \r\nconnected via USB cable.",
    "Please close all currently \r\nopen applications.",
    "After starting the installation, \r\nplease wait for it to finish completely. \r\nIf you interrupt the installation, \r\nthe instrument will be unable to start.  ",
    "Click OK to start installation.",
    "Can't open \r\nNORVAK USB MIDI Driver.",
    "Data file loading operation failed.",
    "Installation is completed.\r\nPlease turn the power switch of the instrument off.",
    "Time Out.",
};

// The fields are filled by position, so the order must match kEnglishTexts: the sixth text is
// loadFailed in both. Two swapped lines would still compile and show the wrong message.
const MessageTexts kJapaneseTexts = {
    "機器とコンピューターがUSBケーブルで\r\n適切に接続されているか、確認してください。",
    "起動中の他のアプリケーションを、\r\nすべて終了してください。",
    "インストールを途中で停止すると、本体が起動しなくなります。\r\nインストールが完了するまでアプリケーションを\r\n終了しないでください。 \r\nそれではインストールを開始してください。",
    "OK を押すとインストールが開始されます。",
    "NORVAK USB MIDI Driver との\r\n接続に失敗しました。",
    "データファイルの読み込みが出来ませんでした。",
    "インストールが完了しました。\r\n本体の電源を切り、再度入れなおしてください。",
    "タイムアウトが発生しました。",
};
// clang-format on

const MessageTexts& SelectMessageTexts(uint16_t langId) {
    // The whole id is compared: 17, the bare primary language of 1041 (0x0411), gives English.
    return langId == kLangJapanese ? kJapaneseTexts : kEnglishTexts;
}

const char* SessionEndReason(uint16_t langId) {
    return langId == kLangJapanese
               ? "本体にアップデートを書き込み中です。今終了すると本体が起動しなくなります。"
               : "Writing the update into the instrument. Stopping now would leave it unable to "
                 "start.";
}

} // namespace qvz
