// no worker behaviour needed by the probe
