# Install rules: the binary, the systemd unit and the client script.
