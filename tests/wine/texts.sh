# The installer's message texts, as its message boxes show them.
# shellcheck disable=SC2034
EN_CONNECT=$'Make sure the instrument and \r\ncomputer are properly \r\nconnected via USB cable.'
EN_CLOSE_APPS=$'Please close all currently \r\nopen applications.'
EN_DO_NOT_INTERRUPT=$'After starting the installation, \r\nplease wait for it to finish completely. \r\nIf you interrupt the installation, \r\nthe instrument will be unable to start.  '
EN_CLICK_OK='Click OK to start installation.'
EN_DRIVER_FAILED=$'Can\'t open \r\nNORVAK USB MIDI Driver.'
EN_COMPLETED=$'Installation is completed.\r\nPlease turn the power switch of the instrument off.'
EN_TIME_OUT='Time Out.'
EN_ERROR=$'Error!!\n\r Pleas Close This Application.'

JA_CONNECT=$'機器とコンピューターがUSBケーブルで\r\n適切に接続されているか、確認してください。'
JA_CLOSE_APPS=$'起動中の他のアプリケーションを、\r\nすべて終了してください。'
JA_DO_NOT_INTERRUPT=$'インストールを途中で停止すると、本体が起動しなくなります。\r\nインストールが完了するまでアプリケーションを\r\n終了しないでください。 \r\nそれではインストールを開始してください。'
JA_CLICK_OK='OK を押すとインストールが開始されます。'
JA_COMPLETED=$'インストールが完了しました。\r\n本体の電源を切り、再度入れなおしてください。'
