interface ipv4 add route prefix=198.51.100.20/32 interface=1 metric=1 store=persistent
interface ipv4 add route prefix=198.51.100.30/32 interface=1 metric=1 store=persistent
interface ipv4 add route prefix=198.51.100.31/32 interface=1 metric=1 store=persistent
interface ipv4 add route prefix=198.51.100.32/32 interface=1 metric=1 store=persistent
interface ipv4 add route prefix=198.51.100.40/32 interface=1 metric=1 store=persistent
advfirewall firewall add rule name="KestromOverlay_ClusterBlock" dir=out action=block remoteip=198.51.100.20,198.51.100.30,198.51.100.31,198.51.100.32,198.51.100.40 enable=yes profile=any