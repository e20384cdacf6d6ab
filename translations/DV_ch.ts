<?xml version="1.0" encoding="utf-8"?>
<!DOCTYPE TS>
<TS version="2.1" language="zh_CN">
<context>
    <name>AboutDialog</name>
    <message>
        <source>About Parlo</source>
        <translation>关于 Parlo</translation>
    </message>
    <message>
        <source>Parlo is an instant messaging client. It conforms to the industry standard XMPP/Jabber protocol.

Parlo comes with the Drovane terminal and is licensed under the terminal&apos;s licence.</source>
        <translation>Parlo 是一个即时通讯客户端，遵循业界标准的 XMPP/Jabber 协议。

Parlo 随 Drovane 终端提供，按终端的许可协议授权使用。</translation>
    </message>
    <message>
        <source>OK</source>
        <translation>确定</translation>
    </message>
</context>
<context>
    <name>AcceptLanguageDialog</name>
    <message>
        <source>Languages</source>
        <translation>语言</translation>
    </message>
    <message>
        <source>Languages: in order of preference:</source>
        <translation>语言（按优先顺序）：</translation>
    </message>
    <message>
        <source>Move &amp;Up</source>
        <translation>上移(&amp;U)</translation>
    </message>
    <message>
        <source>Move &amp;Down</source>
        <translation>下移(&amp;D)</translation>
    </message>
    <message>
        <source>&amp;Remove</source>
        <translation>删除(&amp;R)</translation>
    </message>
    <message>
        <source>Add...</source>
        <translation>添加...</translation>
    </message>
</context>
<context>
    <name>AccountDialog</name>
    <message>
        <source>&amp;Proxy</source>
        <translation>代理(&amp;P)</translation>
    </message>
    <message>
        <source>&amp;Manually specify server address:</source>
        <translation>手动指定服务器地址(&amp;M)：</translation>
    </message>
    <message>
        <source>Try resolving server name using &apos;&amp;SRV&apos; record</source>
        <translation>尝试用&apos;&amp;SRV&apos;记录解析服务器名</translation>
    </message>
    <message>
        <source>Use &amp;TLS/SSL security layer whenever possible</source>
        <translation>尽可能使用&amp;TLS/SSL安全层</translation>
    </message>
    <message>
        <source>Automatically &amp;reconnect if disconnected</source>
        <translation>断开后自动重新连接(&amp;R)</translation>
    </message>
    <message>
        <source>Send &apos;&amp;Keep-alive&apos; packets (for NAT timeouts)</source>
        <translation>发送&apos;保持连接&apos;数据包（防止NAT超时）(&amp;K)</translation>
    </message>
    <message>
        <source>OK</source>
        <translation>确定</translation>
    </message>
    <message>
        <source>Cancel</source>
        <translation>取消</translation>
    </message>
    <message>
        <source>Account Settings</source>
        <translation>账号设置</translation>
    </message>
    <message>
        <source>&amp;Type:</source>
        <translation>类型(&amp;T)：</translation>
    </message>
    <message>
        <source>&amp;Host:</source>
        <translation>主机(&amp;H)：</translation>
    </message>
    <message>
        <source>&amp;Port:</source>
        <translation>端口(&amp;P)：</translation>
    </message>
    <message>
        <source>&amp;Username:</source>
        <translation>用户名(&amp;U)：</translation>
    </message>
    <message>
        <source>Pass&amp;word:</source>
        <translation>密码(&amp;W)：</translation>
    </message>
    <message>
        <source>&amp;Resource:</source>
        <translation>资源(&amp;R)：</translation>
    </message>
    <message>
        <source>Connection</source>
        <translation>连接</translation>
    </message>
    <message>
        <source>Allow login without &amp;encryption (not recommended)</source>
        <translation>允许不加密登录（不推荐）(&amp;E)</translation>
    </message>
    <message>
        <source>Settings</source>
        <translation>设置</translation>
    </message>
    <message>
        <source>The resource cannot be part of an address; choose another one.</source>
        <translation>该资源不能用于地址，请换一个。</translation>
    </message>
    <message>
        <source>The port must be a number from 1 to 65535.</source>
        <translation>端口必须是 1 到 65535 之间的数字。</translation>
    </message>
</context>
<context>
    <name>AdBlockBlockedNetworkReply</name>
    <message>
        <source>Blocked by AdBlockRule: %1</source>
        <translation>被广告过滤规则阻止：%1</translation>
    </message>
</context>
<context>
    <name>AdBlockDialog</name>
    <message>
        <source>AdBlock Configuration</source>
        <translation>广告过滤设置</translation>
    </message>
    <message>
        <source>Enable AdBlock</source>
        <translation>启用广告过滤</translation>
    </message>
    <message>
        <source>Action</source>
        <translation>操作</translation>
    </message>
    <message>
        <source>Add Custom Rule</source>
        <translation>添加自定义规则</translation>
    </message>
    <message>
        <source>Learn more about writing rules...</source>
        <translation>了解如何编写规则...</translation>
    </message>
    <message>
        <source>Update Subscription</source>
        <translation>更新订阅</translation>
    </message>
    <message>
        <source>Browse Subscriptions...</source>
        <translation>浏览订阅...</translation>
    </message>
    <message>
        <source>Remove Subscription</source>
        <translation>删除订阅</translation>
    </message>
</context>
<context>
    <name>AdBlockManager</name>
    <message>
        <source>Custom Rules</source>
        <translation>自定义规则</translation>
    </message>
</context>
<context>
    <name>AdBlockModel</name>
    <message>
        <source>Rule</source>
        <translation>规则</translation>
    </message>
</context>
<context>
    <name>AdBlockSchemeAccessHandler</name>
    <message>
        <source>Subscribe?</source>
        <translation>订阅？</translation>
    </message>
    <message>
        <source>Subscribe to this AdBlock subscription?
%1
%2</source>
        <translation>订阅这个广告过滤列表吗？
%1
%2</translation>
    </message>
</context>
<context>
    <name>AddBookmarkDialog</name>
    <message>
        <source>Add Bookmark</source>
        <translation>添加书签</translation>
    </message>
    <message>
        <source>Type a name for the bookmark, and choose where to keep it.</source>
        <translation>输入书签的名称，并选择保存的位置。</translation>
    </message>
    <message>
        <source>Url</source>
        <translation>网址</translation>
    </message>
    <message>
        <source>Title</source>
        <translation>标题</translation>
    </message>
    <message>
        <source>Add Folder</source>
        <translation>添加文件夹</translation>
    </message>
</context>
<context>
    <name>AddContactDialog</name>
    <message>
        <source>Add Contact</source>
        <translation>添加好友</translation>
    </message>
    <message>
        <source>&amp;Jabber ID:</source>
        <translation>帐号(&amp;J)：</translation>
    </message>
    <message>
        <source>&amp;Nickname (optional):</source>
        <translation>昵称（可选）(&amp;N)：</translation>
    </message>
    <message>
        <source>&amp;Groups (optional):</source>
        <translation>分组（可选）(&amp;G)：</translation>
    </message>
    <message>
        <source>&amp;Subscribe to this contact&apos;s presence</source>
        <translation>订阅该好友的在线状态(&amp;S)</translation>
    </message>
    <message>
        <source>JID is malformed</source>
        <translation>帐号格式不正确</translation>
    </message>
    <message>
        <source>Could not add yourself as a contact</source>
        <translation>不能将自己加为好友</translation>
    </message>
    <message>
        <source>&apos;%1&apos; is already in your roster</source>
        <translation>“%1”已在您的好友列表中</translation>
    </message>
    <message>
        <source>Adding contact &apos;%1&apos; to your roster...</source>
        <translation>正在将“%1”加入好友列表……</translation>
    </message>
    <message>
        <source>There was an error while adding contact &apos;%1&apos; to your roster</source>
        <translation>将“%1”加入好友列表时出错</translation>
    </message>
    <message>
        <source>Contact &apos;%1&apos; has been added to your roster!</source>
        <translation>“%1”已加入您的好友列表！</translation>
    </message>
</context>
<context>
    <name>AutoFillDialog</name>
    <message>
        <source>Form Passwords</source>
        <translation>表单密码</translation>
    </message>
    <message>
        <source>Remove</source>
        <translation>删除</translation>
    </message>
    <message>
        <source>Remove All</source>
        <translation>全部删除</translation>
    </message>
</context>
<context>
    <name>AutoFillManager</name>
    <message>
        <source>Save Password</source>
        <translation>保存密码</translation>
    </message>
    <message>
        <source>&lt;b&gt;Would you like to save this password?&lt;/b&gt;&lt;br&gt;         To review passwords you have saved and remove them, open the AutoFill panel of preferences.</source>
        <translation>&lt;b&gt;是否保存此密码？&lt;/b&gt;&lt;br&gt;         要查看和删除已保存的密码，请打开首选项的“自动填写”页。</translation>
    </message>
    <message>
        <source>Never for this site</source>
        <translation>此网站永不保存</translation>
    </message>
    <message>
        <source>Not now</source>
        <translation>暂不保存</translation>
    </message>
</context>
<context>
    <name>AutoFillModel</name>
    <message>
        <source>WebSite</source>
        <translation>网站</translation>
    </message>
    <message>
        <source>User Name</source>
        <translation>用户名</translation>
    </message>
</context>
<context>
    <name>BookmarksDialog</name>
    <message>
        <source>Bookmarks</source>
        <translation>书签</translation>
    </message>
    <message>
        <source>&amp;Remove</source>
        <translation>删除(&amp;R)</translation>
    </message>
    <message>
        <source>Add Folder</source>
        <translation>添加文件夹</translation>
    </message>
    <message>
        <source>Open</source>
        <translation>打开</translation>
    </message>
    <message>
        <source>Open in New Tab</source>
        <translation>在新标签页中打开</translation>
    </message>
    <message>
        <source>Edit Name</source>
        <translation>编辑名称</translation>
    </message>
    <message>
        <source>Edit Address</source>
        <translation>编辑地址</translation>
    </message>
    <message>
        <source>Delete</source>
        <translation>删除</translation>
    </message>
    <message>
        <source>New Folder</source>
        <translation>新建文件夹</translation>
    </message>
</context>
<context>
    <name>BookmarksManager</name>
    <message>
        <source>Bookmarks Menu</source>
        <translation>书签菜单</translation>
    </message>
    <message>
        <source>Bookmarks Bar</source>
        <translation>书签栏</translation>
    </message>
    <message>
        <source>Remove Bookmark</source>
        <translation>删除书签</translation>
    </message>
    <message>
        <source>Insert Bookmark</source>
        <translation>插入书签</translation>
    </message>
    <message>
        <source>Name Change</source>
        <extracomment>Undo bookmark title change</extracomment>
        <translation>更改名称</translation>
    </message>
    <message>
        <source>Address Change</source>
        <extracomment>Undo bookmark url change</extracomment>
        <translation>更改地址</translation>
    </message>
    <message>
        <source>Loading Bookmark</source>
        <translation>加载书签</translation>
    </message>
    <message>
        <source>Error when loading bookmarks on line %1, column %2:
%3</source>
        <translation>加载书签时出错，第 %1 行，第 %2 列：
%3</translation>
    </message>
    <message>
        <source>Toolbar Bookmarks</source>
        <translation>工具栏书签</translation>
    </message>
    <message>
        <source>Menu</source>
        <translation>菜单</translation>
    </message>
    <message>
        <source>XBEL bookmarks</source>
        <translation>XBEL 书签</translation>
    </message>
    <message>
        <source>HTML Netscape bookmarks</source>
        <translation>HTML Netscape 书签</translation>
    </message>
    <message>
        <source>Open File</source>
        <translation>打开文件</translation>
    </message>
    <message>
        <source>htmlToXBel tool required</source>
        <translation>需要 htmlToXBel 工具</translation>
    </message>
    <message>
        <source>htmlToXBel tool, which is shipped with Verando and is needed to import HTML bookmarks, is not installed or not available in the search paths.</source>
        <translation>导入 HTML 书签需要随 Verando 提供的 htmlToXBel 工具，但该工具未安装或不在搜索路径中。</translation>
    </message>
    <message>
        <source>htmlToXBel did not finish within %1 seconds.</source>
        <translation>htmlToXBel 未在 %1 秒内完成。</translation>
    </message>
    <message>
        <source>htmlToXBel ended with exit code %1.</source>
        <translation>htmlToXBel 以退出码 %1 结束。</translation>
    </message>
    <message>
        <source>Error when loading HTML bookmarks: %1
</source>
        <translation>加载 HTML 书签时出错：%1
</translation>
    </message>
    <message>
        <source>Imported %1</source>
        <translation>导入于 %1</translation>
    </message>
    <message>
        <source>Save File</source>
        <translation>保存文件</translation>
    </message>
    <message>
        <source>Bookmarks.xbel</source>
        <translation>书签.xbel</translation>
    </message>
    <message>
        <source>Export error</source>
        <translation>导出错误</translation>
    </message>
    <message>
        <source>error saving bookmarks</source>
        <translation>保存书签时出错</translation>
    </message>
</context>
<context>
    <name>BookmarksMenu</name>
    <message>
        <source>Open in Tabs</source>
        <translation>在标签页中全部打开</translation>
    </message>
</context>
<context>
    <name>BookmarksModel</name>
    <message>
        <source>Title</source>
        <translation>标题</translation>
    </message>
    <message>
        <source>Address</source>
        <translation>地址</translation>
    </message>
</context>
<context>
    <name>BookmarksToolBar</name>
    <message>
        <source>Bookmarks Bar</source>
        <translation>书签栏</translation>
    </message>
    <message>
        <source>Open</source>
        <translation>打开</translation>
    </message>
    <message>
        <source>Open in New &amp;Tab</source>
        <translation>在新标签页中打开(&amp;T)</translation>
    </message>
    <message>
        <source>Remove</source>
        <translation>删除</translation>
    </message>
    <message>
        <source>Add Bookmark...</source>
        <translation>添加书签...</translation>
    </message>
    <message>
        <source>Add Folder...</source>
        <translation>添加文件夹...</translation>
    </message>
</context>
<context>
    <name>BoundedXmlReader</name>
    <message>
        <source>The document could not be opened.</source>
        <translation>无法打开文档。</translation>
    </message>
    <message>
        <source>The document is larger than %1 KiB.</source>
        <translation>文档大于 %1 KiB。</translation>
    </message>
    <message>
        <source>A document type declaration is not accepted.</source>
        <translation>不接受文档类型声明。</translation>
    </message>
    <message>
        <source>Elements are nested deeper than %1 levels.</source>
        <translation>元素嵌套超过 %1 层。</translation>
    </message>
    <message>
        <source>More than %1 &quot;%2&quot; elements.</source>
        <translation>“%2”元素超过 %1 个。</translation>
    </message>
    <message>
        <source>The text of &quot;%1&quot; is longer than %2 characters.</source>
        <translation>“%1”的文本超过 %2 个字符。</translation>
    </message>
</context>
<context>
    <name>BrowserApplication</name>
    <message>
        <source>drovane</source>
        <translation>drovane</translation>
    </message>
    <message>
        <source>There are %1 windows and %2 tabs open
Do you want to quit anyway?</source>
        <translation>有 %1 个窗口和 %2 个标签页处于打开状态
仍然要退出吗？</translation>
    </message>
    <message>
        <source>Restore failed</source>
        <translation>恢复失败</translation>
    </message>
    <message>
        <source>Verando crashed while trying to restore this session.  Should I try again?</source>
        <translation>Verando 在恢复此会话时崩溃。是否再试一次？</translation>
    </message>
</context>
<context>
    <name>BrowserMainWindow</name>
    <message>
        <source>Stop loading the current page</source>
        <translation>停止加载当前页面</translation>
    </message>
    <message>
        <source>Reload the current page</source>
        <translation>刷新当前页面</translation>
    </message>
    <message>
        <source>Stop</source>
        <translation>停止</translation>
    </message>
    <message>
        <source>Reload</source>
        <translation>刷新</translation>
    </message>
    <message>
        <source>Are you sure you want to close the window?  There are %1 tabs open</source>
        <translation>确实要关闭窗口吗？当前有 %1 个标签页处于打开状态</translation>
    </message>
    <message>
        <source>Print Document</source>
        <translation>打印文档</translation>
    </message>
    <message>
        <source>Open Web Resource</source>
        <translation>打开网页资源</translation>
    </message>
    <message>
        <source>Web Resources (*.html *.htm *.svg *.png *.gif *.svgz);;All files (*.*)</source>
        <translation>网页资源 (*.html *.htm *.svg *.png *.gif *.svgz);;所有文件 (*.*)</translation>
    </message>
    <message>
        <source>Webpages are not added to the history.</source>
        <translation>网页不会添加到历史记录中。</translation>
    </message>
    <message>
        <source>Items are automatically removed from the Downloads window.</source>
        <translation>下载窗口中的项目会被自动移除。</translation>
    </message>
    <message>
        <source>New cookies are not stored, current cookies can&apos;t be accessed.</source>
        <translation>不保存新的 Cookie，也无法访问现有的 Cookie。</translation>
    </message>
    <message>
        <source>Site icons won&apos;t be stored.</source>
        <translation>不保存网站图标。</translation>
    </message>
    <message>
        <source>Session won&apos;t be saved.</source>
        <translation>不保存会话。</translation>
    </message>
    <message>
        <source>Searches are not added to the pop-up menu in the search box.</source>
        <translation>搜索内容不会添加到搜索框的弹出菜单中。</translation>
    </message>
    <message>
        <source>No new network cache is written to disk.</source>
        <translation>不再向磁盘写入新的网络缓存。</translation>
    </message>
    <message>
        <source>Are you sure you want to turn on private browsing?</source>
        <translation>确实要打开隐私浏览吗？</translation>
    </message>
    <message>
        <source>When private browsing is turned on, some actions concerning your privacy will be disabled:</source>
        <translation>打开隐私浏览后，以下与您隐私有关的操作将被禁用：</translation>
    </message>
    <message>
        <source>Until you close the window, you can still click the Back and Forward buttons to return to the webpages you have opened.</source>
        <translation>在关闭窗口之前，您仍可点击“后退”和“前进”按钮返回已打开的网页。</translation>
    </message>
    <message>
        <source>Private Browsing</source>
        <translation>隐私浏览</translation>
    </message>
    <message>
        <source>Web Inspector</source>
        <translation>网页检查器</translation>
    </message>
    <message>
        <source>The web inspector will only work correctly for pages that were loaded after enabling.
Do you want to reload all pages?</source>
        <translation>网页检查器只对启用之后加载的页面正常工作。
要刷新所有页面吗？</translation>
    </message>
    <message>
        <source>Hide Toolbar</source>
        <translation>隐藏工具栏</translation>
    </message>
    <message>
        <source>Show Toolbar</source>
        <translation>显示工具栏</translation>
    </message>
    <message>
        <source>Hide Bookmarks Bar</source>
        <translation>隐藏书签栏</translation>
    </message>
    <message>
        <source>Show Bookmarks Bar</source>
        <translation>显示书签栏</translation>
    </message>
    <message>
        <source>Hide Status Bar</source>
        <translation>隐藏状态栏</translation>
    </message>
    <message>
        <source>Show Status Bar</source>
        <translation>显示状态栏</translation>
    </message>
    <message>
        <source>Default</source>
        <translation>默认</translation>
    </message>
    <message>
        <source>Downloads</source>
        <translation>下载</translation>
    </message>
    <message>
        <source>Ctrl+Y</source>
        <comment>Download Manager</comment>
        <translation>Ctrl+Y</translation>
    </message>
    <message>
        <source>Navigation</source>
        <translation>导航栏</translation>
    </message>
    <message>
        <source>&amp;File</source>
        <translation>文件(&amp;F)</translation>
    </message>
    <message>
        <source>&amp;Edit</source>
        <translation>编辑(&amp;E)</translation>
    </message>
    <message>
        <source>&amp;View</source>
        <translation>查看(&amp;V)</translation>
    </message>
    <message>
        <source>Hi&amp;story</source>
        <translation>历史(&amp;S)</translation>
    </message>
    <message>
        <source>&amp;Bookmarks</source>
        <translation>书签(&amp;B)</translation>
    </message>
    <message>
        <source>&amp;Window</source>
        <translation>窗口(&amp;W)</translation>
    </message>
    <message>
        <source>&amp;Tools</source>
        <translation>工具(&amp;T)</translation>
    </message>
    <message>
        <source>&amp;Help</source>
        <translation>帮助(&amp;H)</translation>
    </message>
    <message>
        <source>&amp;New Window</source>
        <translation>新建窗口(&amp;N)</translation>
    </message>
    <message>
        <source>&amp;Open File...</source>
        <translation>打开文件(&amp;O)...</translation>
    </message>
    <message>
        <source>Open &amp;Location...</source>
        <translation>打开地址(&amp;L)...</translation>
    </message>
    <message>
        <source>&amp;Save As...</source>
        <translation>另存为(&amp;S)...</translation>
    </message>
    <message>
        <source>&amp;Import Bookmarks...</source>
        <translation>导入书签(&amp;I)...</translation>
    </message>
    <message>
        <source>&amp;Export Bookmarks...</source>
        <translation>导出书签(&amp;E)...</translation>
    </message>
    <message>
        <source>P&amp;rint Preview...</source>
        <translation>打印预览(&amp;R)...</translation>
    </message>
    <message>
        <source>&amp;Print...</source>
        <translation>打印(&amp;P)...</translation>
    </message>
    <message>
        <source>Private &amp;Browsing...</source>
        <translation>隐私浏览(&amp;B)...</translation>
    </message>
    <message>
        <source>Close Window</source>
        <translation>关闭窗口</translation>
    </message>
    <message>
        <source>&amp;Quit</source>
        <translation>退出(&amp;Q)</translation>
    </message>
    <message>
        <source>&amp;Undo</source>
        <translation>撤销(&amp;U)</translation>
    </message>
    <message>
        <source>&amp;Redo</source>
        <translation>重做(&amp;R)</translation>
    </message>
    <message>
        <source>Cu&amp;t</source>
        <translation>剪切(&amp;T)</translation>
    </message>
    <message>
        <source>&amp;Copy</source>
        <translation>复制(&amp;C)</translation>
    </message>
    <message>
        <source>&amp;Paste</source>
        <translation>粘贴(&amp;P)</translation>
    </message>
    <message>
        <source>Select &amp;All</source>
        <translation>全选(&amp;A)</translation>
    </message>
    <message>
        <source>&amp;Find</source>
        <translation>查找(&amp;F)</translation>
    </message>
    <message>
        <source>Find Nex&amp;t</source>
        <translation>查找下一个(&amp;T)</translation>
    </message>
    <message>
        <source>Find P&amp;revious</source>
        <translation>查找上一个(&amp;R)</translation>
    </message>
    <message>
        <source>Show Menu Bar</source>
        <translation>显示菜单栏</translation>
    </message>
    <message>
        <source>Reload Page</source>
        <translation>刷新页面</translation>
    </message>
    <message>
        <source>Zoom &amp;In</source>
        <translation>放大(&amp;I)</translation>
    </message>
    <message>
        <source>Zoom &amp;Normal</source>
        <translation>正常大小(&amp;N)</translation>
    </message>
    <message>
        <source>Zoom &amp;Out</source>
        <translation>缩小(&amp;O)</translation>
    </message>
    <message>
        <source>Zoom &amp;Text Only</source>
        <translation>只缩放文字(&amp;T)</translation>
    </message>
    <message>
        <source>&amp;Full Screen</source>
        <translation>全屏(&amp;F)</translation>
    </message>
    <message>
        <source>Page S&amp;ource</source>
        <translation>页面源代码(&amp;O)</translation>
    </message>
    <message>
        <source>Text Encoding</source>
        <translation>文字编码</translation>
    </message>
    <message>
        <source>Back</source>
        <translation>后退</translation>
    </message>
    <message>
        <source>Forward</source>
        <translation>前进</translation>
    </message>
    <message>
        <source>Home</source>
        <translation>主页</translation>
    </message>
    <message>
        <source>Restore Last Session</source>
        <translation>恢复上次的会话</translation>
    </message>
    <message>
        <source>Show All Bookmarks...</source>
        <translation>显示所有书签...</translation>
    </message>
    <message>
        <source>Add Bookmark...</source>
        <translation>添加书签...</translation>
    </message>
    <message>
        <source>Add Folder...</source>
        <translation>添加文件夹...</translation>
    </message>
    <message>
        <source>Web &amp;Search</source>
        <translation>网页搜索(&amp;S)</translation>
    </message>
    <message>
        <source>&amp;Clear Private Data</source>
        <translation>清除隐私数据(&amp;C)</translation>
    </message>
    <message>
        <source>Enable Web &amp;Inspector</source>
        <translation>启用网页检查器(&amp;I)</translation>
    </message>
    <message>
        <source>Configure Search Engines...</source>
        <translation>配置搜索引擎...</translation>
    </message>
    <message>
        <source>&amp;Ad Blocking...</source>
        <translation>广告过滤(&amp;A)...</translation>
    </message>
    <message>
        <source>Options...</source>
        <translation>选项...</translation>
    </message>
    <message>
        <source>Switch Application Language...</source>
        <translation>切换程序语言...</translation>
    </message>
    <message>
        <source>About &amp;Qt</source>
        <translation>关于 Qt(&amp;Q)</translation>
    </message>
    <message>
        <source>&amp;About...</source>
        <translation>关于(&amp;A)...</translation>
    </message>
    <message>
        <source>Window %1</source>
        <translation>窗口 %1</translation>
    </message>
    <message>
        <source>User Agent</source>
        <translation>用户代理</translation>
    </message>
</context>
<context>
    <name>ChangePasswordDialog</name>
    <message>
        <source>Change Password</source>
        <translation>修改密码</translation>
    </message>
    <message>
        <source>&amp;New password:</source>
        <translation>新密码(&amp;N)：</translation>
    </message>
    <message>
        <source>Change</source>
        <translation>修改</translation>
    </message>
    <message>
        <source>Cancel</source>
        <translation>取消</translation>
    </message>
    <message>
        <source>Current &amp;password:</source>
        <translation>当前密码(&amp;P)：</translation>
    </message>
    <message>
        <source>&amp;Confirm new password:</source>
        <translation>确认新密码(&amp;C)：</translation>
    </message>
    <message>
        <source>The current password you entered is incorrect.</source>
        <translation>您输入的当前密码不正确。</translation>
    </message>
    <message>
        <source>New password and confirmation do not match</source>
        <translation>新密码与确认密码不一致</translation>
    </message>
    <message>
        <source>The server refused to change your password because the underlying connection is not safe enough. Please login via TLS and try again.</source>
        <translation>由于底层连接不够安全，服务器拒绝修改您的密码。请通过 TLS 登录后重试。</translation>
    </message>
    <message>
        <source>Your password is successfully changed!</source>
        <translation>您的密码已成功修改！</translation>
    </message>
    <message>
        <source>The server does not allow password changes</source>
        <translation>服务器不允许修改密码</translation>
    </message>
    <message>
        <source>There was an error while changing your password.</source>
        <translation>修改密码时出错。</translation>
    </message>
</context>
<context>
    <name>ChatDialog</name>
    <message>
        <source>%1 - Chat</source>
        <translation>%1 - 聊天</translation>
    </message>
    <message>
        <source>Cannot send the following message to %1:</source>
        <translation>无法将以下消息发送给 %1：</translation>
    </message>
    <message>
        <source>%1 says:</source>
        <translation>%1 说：</translation>
    </message>
</context>
<context>
    <name>ClearButton</name>
    <message>
        <source>Clear</source>
        <translation>清除</translation>
    </message>
</context>
<context>
    <name>ClearPrivateData</name>
    <message>
        <source>Clear Private Data</source>
        <translation>清除隐私数据</translation>
    </message>
    <message>
        <source>Clear the following items:</source>
        <translation>清除以下项目：</translation>
    </message>
    <message>
        <source>&amp;Browsing History</source>
        <translation>浏览历史(&amp;B)</translation>
    </message>
    <message>
        <source>&amp;Download History</source>
        <translation>下载历史(&amp;D)</translation>
    </message>
    <message>
        <source>&amp;Search History</source>
        <translation>搜索历史(&amp;S)</translation>
    </message>
    <message>
        <source>&amp;Cookies</source>
        <translation>Cookie(&amp;C)</translation>
    </message>
    <message>
        <source>C&amp;ached Web Pages</source>
        <translation>缓存的网页(&amp;A)</translation>
    </message>
    <message>
        <source>Website &amp;Icons</source>
        <translation>网站图标(&amp;I)</translation>
    </message>
    <message>
        <source>Clear &amp;Private Data</source>
        <translation>清除隐私数据(&amp;P)</translation>
    </message>
    <message>
        <source>&amp;Cancel</source>
        <translation>取消(&amp;C)</translation>
    </message>
</context>
<context>
    <name>ClickToFlash</name>
    <message>
        <source>Load Flash</source>
        <translation>加载 Flash</translation>
    </message>
    <message>
        <source>Load</source>
        <translation>加载</translation>
    </message>
    <message>
        <source>Load All</source>
        <translation>全部加载</translation>
    </message>
    <message>
        <source>Add %1 to Whitelist</source>
        <translation>将 %1 加入白名单</translation>
    </message>
    <message>
        <source>Remove from Whitelist</source>
        <translation>从白名单中移除</translation>
    </message>
    <message>
        <source>Settings</source>
        <translation>设置</translation>
    </message>
</context>
<context>
    <name>ClickToFlashSettings</name>
    <message>
        <source>Whitelist sites</source>
        <translation>白名单站点</translation>
    </message>
</context>
<context>
    <name>ConversationDialog</name>
    <message>
        <source>Press &apos;&lt;b&gt;Enter&lt;/b&gt;&apos; to send the message,&lt;br&gt;and &apos;&lt;b&gt;Shift+Enter&lt;/b&gt;&apos; to insert a new line.</source>
        <translation>按“&lt;b&gt;Enter&lt;/b&gt;”发送消息，&lt;br&gt;按“&lt;b&gt;Shift+Enter&lt;/b&gt;”换行。</translation>
    </message>
    <message>
        <source>You are currently disconnected from the server</source>
        <translation>您当前已与服务器断开连接</translation>
    </message>
</context>
<context>
    <name>CookieExceptionsModel</name>
    <message>
        <source>Allow</source>
        <translation>允许</translation>
    </message>
    <message>
        <source>Block</source>
        <translation>阻止</translation>
    </message>
    <message>
        <source>Allow For Session</source>
        <translation>仅限本次会话</translation>
    </message>
    <message>
        <source>Website</source>
        <translation>网站</translation>
    </message>
    <message>
        <source>Rule</source>
        <translation>规则</translation>
    </message>
</context>
<context>
    <name>CookieModel</name>
    <message>
        <source>true</source>
        <translation>是</translation>
    </message>
    <message>
        <source>false</source>
        <translation>否</translation>
    </message>
    <message>
        <source>Session cookie</source>
        <translation>会话 Cookie</translation>
    </message>
    <message>
        <source>Website</source>
        <translation>网站</translation>
    </message>
    <message>
        <source>Name</source>
        <translation>名称</translation>
    </message>
    <message>
        <source>Path</source>
        <translation>路径</translation>
    </message>
    <message>
        <source>Secure</source>
        <translation>安全</translation>
    </message>
    <message>
        <source>Expires</source>
        <translation>过期时间</translation>
    </message>
    <message>
        <source>Contents</source>
        <translation>内容</translation>
    </message>
</context>
<context>
    <name>CookiesDialog</name>
    <message>
        <source>Cookies</source>
        <translation>Cookie</translation>
    </message>
    <message>
        <source>&amp;Remove</source>
        <translation>删除(&amp;R)</translation>
    </message>
    <message>
        <source>Remove &amp;All Cookies</source>
        <translation>删除全部 Cookie(&amp;A)</translation>
    </message>
    <message>
        <source>Add &amp;Rule</source>
        <translation>添加规则(&amp;R)</translation>
    </message>
</context>
<context>
    <name>CookiesExceptionsDialog</name>
    <message>
        <source>Cookie Exceptions</source>
        <translation>Cookie 例外</translation>
    </message>
    <message>
        <source>New Exception</source>
        <translation>新建例外</translation>
    </message>
    <message>
        <source>Domain:</source>
        <translation>域名:</translation>
    </message>
    <message>
        <source>Block</source>
        <translation>阻止</translation>
    </message>
    <message>
        <source>Allow For Session</source>
        <translation>仅限本次会话</translation>
    </message>
    <message>
        <source>Allow</source>
        <translation>允许</translation>
    </message>
    <message>
        <source>Exceptions</source>
        <translation>例外</translation>
    </message>
    <message>
        <source>&amp;Remove</source>
        <translation>删除(&amp;R)</translation>
    </message>
    <message>
        <source>Remove &amp;All</source>
        <translation>全部删除(&amp;A)</translation>
    </message>
</context>
<context>
    <name>DVAITreeViewDiag</name>
    <message>
        <source>Sure</source>
        <translation>确定</translation>
    </message>
    <message>
        <source>Synchronize database</source>
        <translation>同步数据库</translation>
    </message>
</context>
<context>
    <name>DVAccountInputDialog</name>
    <message>
        <source>Account Input</source>
        <translation>输入账号</translation>
    </message>
    <message>
        <source>Account</source>
        <translation>账号</translation>
    </message>
    <message>
        <source>Password</source>
        <translation>密码</translation>
    </message>
</context>
<context>
    <name>DVAdviceCommitDia</name>
    <message>
        <source>Title:</source>
        <translation>标题：</translation>
    </message>
    <message>
        <source>Content:</source>
        <translation>内容：</translation>
    </message>
    <message>
        <source>Publish advice</source>
        <translation>发布建议</translation>
    </message>
    <message>
        <source>error</source>
        <translation>错误</translation>
    </message>
    <message>
        <source>Please input both title and content!</source>
        <translation>请输入标题和内容！</translation>
    </message>
</context>
<context>
    <name>DVAdviceSelDia</name>
    <message>
        <source>Begin:</source>
        <translation>开始：</translation>
    </message>
    <message>
        <source>End:</source>
        <translation>结束：</translation>
    </message>
    <message>
        <source>check all</source>
        <translation>查看全部</translation>
    </message>
    <message>
        <source>Check advice</source>
        <translation>查看建议</translation>
    </message>
    <message>
        <source>error</source>
        <translation>错误</translation>
    </message>
    <message>
        <source>Date should be later than 2009-01-01!</source>
        <translation>日期应晚于2009-01-01！</translation>
    </message>
</context>
<context>
    <name>DVBlockQuoteFutures</name>
    <message>
        <source>SH_FUTURES</source>
        <translation>上海期货</translation>
    </message>
    <message>
        <source>DL_COMMODITY</source>
        <translation>大连商品</translation>
    </message>
    <message>
        <source>ZZ_COMMODITY</source>
        <translation>郑州商品</translation>
    </message>
    <message>
        <source>CHINA_FINA_FUR</source>
        <translation>中金期货</translation>
    </message>
    <message>
        <source>LONDON_FUTURES</source>
        <translation>伦敦金属</translation>
    </message>
    <message>
        <source>LONDON_OIL</source>
        <translation>伦敦原油</translation>
    </message>
    <message>
        <source>NEWYORK_METAL</source>
        <translation>纽约金属</translation>
    </message>
    <message>
        <source>NEWYORK_GS</source>
        <translation>纽约金银</translation>
    </message>
    <message>
        <source>NEWYORK_ENERGY</source>
        <translation>纽约能源</translation>
    </message>
    <message>
        <source>CHICAGO_FUTURES</source>
        <translation>芝加哥</translation>
    </message>
    <message>
        <source>NYBOT_SUGAR</source>
        <translation>纽约糖</translation>
    </message>
    <message>
        <source>NYBOT_COTTON</source>
        <translation>纽约棉花</translation>
    </message>
    <message>
        <source>SING_FUR</source>
        <translation>新加坡</translation>
    </message>
    <message>
        <source>JAPAN_FUTURES</source>
        <translation>日本期货</translation>
    </message>
    <message>
        <source>MALAY_FUTURES</source>
        <translation>马来西亚</translation>
    </message>
    <message>
        <source>GINDEX_ASIA</source>
        <translation>亚洲指数</translation>
    </message>
    <message>
        <source>GINDEX_USA</source>
        <translation>美洲指数</translation>
    </message>
    <message>
        <source>GNDEX_FUTURES</source>
        <translation>指数期货</translation>
    </message>
    <message>
        <source>MONEY_EXCHANGE</source>
        <translation>外汇</translation>
    </message>
</context>
<context>
    <name>DVBlockQuoteStock</name>
    <message>
        <source>SHA</source>
        <translation>上证A股</translation>
    </message>
    <message>
        <source>SZA</source>
        <translation>深证A股</translation>
    </message>
    <message>
        <source>SHSZA</source>
        <translation>沪深A股</translation>
    </message>
    <message>
        <source>SCOR</source>
        <translation>中小板</translation>
    </message>
    <message>
        <source>ENTRE</source>
        <translation>创业板</translation>
    </message>
    <message>
        <source>TPLATE</source>
        <translation>三板</translation>
    </message>
    <message>
        <source>SHB</source>
        <translation>上证B股</translation>
    </message>
    <message>
        <source>SZB</source>
        <translation>深证B股</translation>
    </message>
    <message>
        <source>SHSZB</source>
        <translation>沪深B股</translation>
    </message>
    <message>
        <source>SHGOV</source>
        <translation>上证国债</translation>
    </message>
    <message>
        <source>SZGOV</source>
        <translation>深证国债</translation>
    </message>
    <message>
        <source>SHSZGOV</source>
        <translation>沪深国债</translation>
    </message>
    <message>
        <source>SHCOR</source>
        <translation>上证企债</translation>
    </message>
    <message>
        <source>SZCOR</source>
        <translation>深证企债</translation>
    </message>
    <message>
        <source>SHSZCOR</source>
        <translation>沪深企债</translation>
    </message>
    <message>
        <source>SHCBOND</source>
        <translation>上证转债</translation>
    </message>
    <message>
        <source>SZCBOND</source>
        <translation>深证转债</translation>
    </message>
    <message>
        <source>SHSZCBOND</source>
        <translation>沪深转债</translation>
    </message>
    <message>
        <source>SHDIVBOND</source>
        <translation>上证分离债</translation>
    </message>
    <message>
        <source>SZDIVBOND</source>
        <translation>深证分离债</translation>
    </message>
    <message>
        <source>SHSZDIVBOND</source>
        <translation>沪深分离债</translation>
    </message>
    <message>
        <source>ALLBOND</source>
        <translation>全部债券</translation>
    </message>
    <message>
        <source>SHGC</source>
        <translation>上证回购</translation>
    </message>
    <message>
        <source>SZGC</source>
        <translation>深证回购</translation>
    </message>
    <message>
        <source>SHSZGC</source>
        <translation>沪深回购</translation>
    </message>
    <message>
        <source>SHETF</source>
        <translation>上证ETF</translation>
    </message>
    <message>
        <source>SZETF</source>
        <translation>深证ETF</translation>
    </message>
    <message>
        <source>SHSZETF</source>
        <translation>沪深ETF</translation>
    </message>
    <message>
        <source>SHCLOSE</source>
        <translation>上证封基</translation>
    </message>
    <message>
        <source>SZCLOSE</source>
        <translation>深证封基</translation>
    </message>
    <message>
        <source>SHSZCLOSE</source>
        <translation>沪深封基</translation>
    </message>
    <message>
        <source>NEWCLOSE</source>
        <translation>创新封基</translation>
    </message>
    <message>
        <source>SHOPNE</source>
        <translation>上证开基</translation>
    </message>
    <message>
        <source>SZOPNE</source>
        <translation>深证开基</translation>
    </message>
    <message>
        <source>ALL</source>
        <translation>全部</translation>
    </message>
    <message>
        <source>SHIND</source>
        <translation>上证指数</translation>
    </message>
    <message>
        <source>SZIND</source>
        <translation>深证指数</translation>
    </message>
</context>
<context>
    <name>DVBondChartPage</name>
    <message>
        <source>6month</source>
        <translation>6个月</translation>
    </message>
    <message>
        <source>1year</source>
        <translation>1年</translation>
    </message>
    <message>
        <source>3year</source>
        <translation>3年</translation>
    </message>
    <message>
        <source>5year</source>
        <translation>5年</translation>
    </message>
    <message>
        <source>7year</source>
        <translation>7年</translation>
    </message>
    <message>
        <source>10year</source>
        <translation>10年</translation>
    </message>
    <message>
        <source>15year</source>
        <translation>15年</translation>
    </message>
    <message>
        <source>20year</source>
        <translation>20年</translation>
    </message>
    <message>
        <source>30year</source>
        <translation>30年</translation>
    </message>
    <message>
        <source>Info</source>
        <translation>提示</translation>
    </message>
    <message>
        <source>Bond not found!</source>
        <translation>没有找到该债券!</translation>
    </message>
</context>
<context>
    <name>DVBondEditDialog</name>
    <message>
        <source>Bond Edit</source>
        <translation>债券编辑</translation>
    </message>
    <message>
        <source>Name</source>
        <translation>名称</translation>
    </message>
    <message>
        <source>ShortName</source>
        <translation>简称</translation>
    </message>
    <message>
        <source>Code</source>
        <translation>代码</translation>
    </message>
    <message>
        <source>Market</source>
        <translation>市场</translation>
    </message>
    <message>
        <source>SH</source>
        <translation>上海</translation>
    </message>
    <message>
        <source>SZ</source>
        <translation>深圳</translation>
    </message>
    <message>
        <source>Type</source>
        <translation>类别</translation>
    </message>
    <message>
        <source>National Bond</source>
        <translation>国债</translation>
    </message>
    <message>
        <source>Enterprise Bond</source>
        <translation>企业债</translation>
    </message>
    <message>
        <source>PublishPrice</source>
        <translation>发行价</translation>
    </message>
    <message>
        <source>PublishQuantity</source>
        <translation>发行量</translation>
    </message>
    <message>
        <source>InterestWay</source>
        <translation>计息方式</translation>
    </message>
    <message>
        <source>Static</source>
        <translation>固定利率</translation>
    </message>
    <message>
        <source>Dynamic</source>
        <translation>浮动利率</translation>
    </message>
    <message>
        <source>PayRate</source>
        <translation>付息方式</translation>
    </message>
    <message>
        <source>HalfYear</source>
        <translation>半年付息</translation>
    </message>
    <message>
        <source>OneYear</source>
        <translation>每年付息</translation>
    </message>
    <message>
        <source>ByEnd</source>
        <translation>到期付息</translation>
    </message>
    <message>
        <source>PayPrice</source>
        <translation>兑付价</translation>
    </message>
    <message>
        <source>InterestRate</source>
        <translation>利率</translation>
    </message>
    <message>
        <source>Base InterestRate</source>
        <translation>基础利率</translation>
    </message>
    <message>
        <source>PublishDate</source>
        <translation>发行日</translation>
    </message>
    <message>
        <source>OnMarketDate</source>
        <translation>上市日</translation>
    </message>
    <message>
        <source>OffMarketDate</source>
        <translation>到期日</translation>
    </message>
    <message>
        <source>Modify</source>
        <translation>修改</translation>
    </message>
    <message>
        <source>Sure</source>
        <translation>确定</translation>
    </message>
    <message>
        <source>Cancel</source>
        <translation>取消</translation>
    </message>
</context>
<context>
    <name>DVBondFindDialog</name>
    <message>
        <source>Search</source>
        <translation>查找</translation>
    </message>
    <message>
        <source>Code</source>
        <translation>代码</translation>
    </message>
</context>
<context>
    <name>DVBondInfoPage</name>
    <message>
        <source>&amp;RTChart</source>
        <translation>分时(&amp;R)</translation>
    </message>
    <message>
        <source>&amp;BaseInfo</source>
        <translation>资料(&amp;B)</translation>
    </message>
    <message>
        <source>&amp;CalIR</source>
        <translation>计算(&amp;C)</translation>
    </message>
    <message>
        <source>Drovane</source>
        <translation>Drovane</translation>
    </message>
</context>
<context>
    <name>DVBondQuote</name>
    <message>
        <source>Sell5</source>
        <translation>卖五</translation>
    </message>
    <message>
        <source>Sell4</source>
        <translation>卖四</translation>
    </message>
    <message>
        <source>Sell3</source>
        <translation>卖三</translation>
    </message>
    <message>
        <source>Sell2</source>
        <translation>卖二</translation>
    </message>
    <message>
        <source>Sell1</source>
        <translation>卖一</translation>
    </message>
    <message>
        <source>Buy1</source>
        <translation>买一</translation>
    </message>
    <message>
        <source>Buy2</source>
        <translation>买二</translation>
    </message>
    <message>
        <source>Buy3</source>
        <translation>买三</translation>
    </message>
    <message>
        <source>Buy4</source>
        <translation>买四</translation>
    </message>
    <message>
        <source>Buy5</source>
        <translation>买五</translation>
    </message>
    <message>
        <source>LeftD:</source>
        <translation>剩余天数:</translation>
    </message>
    <message>
        <source>BI:</source>
        <translation>买入收益:</translation>
    </message>
    <message>
        <source>SI:</source>
        <translation>卖出收益:</translation>
    </message>
</context>
<context>
    <name>DVCalIRDialog</name>
    <message>
        <source>CalIR</source>
        <translation>收益率计算</translation>
    </message>
    <message>
        <source>CalIR: </source>
        <translation>收益率计算: </translation>
    </message>
    <message>
        <source>Price</source>
        <translation>价格</translation>
    </message>
    <message>
        <source>IR(%)</source>
        <translation>收益率(%)</translation>
    </message>
    <message>
        <source>Cancel</source>
        <translation>取消</translation>
    </message>
</context>
<context>
    <name>DVDomainSelDia</name>
    <message>
        <source>Domain Select</source>
        <translation>选择域名</translation>
    </message>
</context>
<context>
    <name>DVDownloadProcessDialog</name>
    <message>
        <source>Download...</source>
        <translation>下载...</translation>
    </message>
    <message>
        <source>Freshing</source>
        <translation>正在更新</translation>
    </message>
    <message>
        <source>Cancel</source>
        <translation>取消</translation>
    </message>
    <message>
        <source>Downloading</source>
        <translation>正在下载</translation>
    </message>
</context>
<context>
    <name>DVDrawerSelDia</name>
    <message>
        <source>Drawer Select</source>
        <translation>选择画图插件</translation>
    </message>
    <message>
        <source>DrawerName:</source>
        <translation>插件名称：</translation>
    </message>
    <message>
        <source>Author:</source>
        <translation>作者：</translation>
    </message>
    <message>
        <source>Version:</source>
        <translation>版本：</translation>
    </message>
    <message>
        <source>Des:
</source>
        <translation>说明：
</translation>
    </message>
</context>
<context>
    <name>DVECDiag</name>
    <message>
        <source>Sure</source>
        <translation>确定</translation>
    </message>
    <message>
        <source>Cancel</source>
        <translation>取消</translation>
    </message>
</context>
<context>
    <name>DVF10ItemButtonGroup</name>
    <message>
        <source>No F10 material</source>
        <translation>无F10资料</translation>
    </message>
</context>
<context>
    <name>DVFinanceInfo</name>
    <message>
        <source>Change</source>
        <translation>换手</translation>
    </message>
    <message>
        <source>Equity</source>
        <translation>总股本</translation>
    </message>
    <message>
        <source>Assets</source>
        <translation>净资产</translation>
    </message>
    <message>
        <source>Circle</source>
        <translation>流通</translation>
    </message>
    <message>
        <source>Income</source>
        <translation>收益</translation>
    </message>
    <message>
        <source>PE(Dyn)</source>
        <translation>市盈(动)</translation>
    </message>
    <message>
        <source>%</source>
        <translation>%</translation>
    </message>
    <message>
        <source>Wan</source>
        <translation>万</translation>
    </message>
    <message>
        <source>Yi</source>
        <translation>亿</translation>
    </message>
</context>
<context>
    <name>DVHeaderLine</name>
    <message>
        <source>Code</source>
        <translation>代码</translation>
    </message>
    <message>
        <source>Name</source>
        <translation>名称</translation>
    </message>
    <message>
        <source>YClosePrice</source>
        <translation>昨收</translation>
    </message>
    <message>
        <source>OpenPrice</source>
        <translation>今开</translation>
    </message>
    <message>
        <source>HighPrice</source>
        <translation>最高</translation>
    </message>
    <message>
        <source>LowPrice</source>
        <translation>最低</translation>
    </message>
    <message>
        <source>CurPrice</source>
        <translation>现价</translation>
    </message>
    <message>
        <source>BuyPrice</source>
        <translation>买入价</translation>
    </message>
    <message>
        <source>SellPrice</source>
        <translation>卖出价</translation>
    </message>
    <message>
        <source>ToQuantity</source>
        <translation>总量</translation>
    </message>
    <message>
        <source>TOCap</source>
        <translation>总金额</translation>
    </message>
    <message>
        <source>CurQuantity</source>
        <translation>现量</translation>
    </message>
    <message>
        <source>DayUp</source>
        <translation>涨跌</translation>
    </message>
    <message>
        <source>DealUp</source>
        <translation>笔涨跌</translation>
    </message>
    <message>
        <source>UpRate</source>
        <translation>涨幅%</translation>
    </message>
    <message>
        <source>Amplitude</source>
        <translation>振幅%</translation>
    </message>
    <message>
        <source>AverPrice</source>
        <translation>均价</translation>
    </message>
    <message>
        <source>PERatio</source>
        <translation>市盈率</translation>
    </message>
    <message>
        <source>ComRation</source>
        <translation>委比%</translation>
    </message>
    <message>
        <source>SellOrder</source>
        <translation>委卖</translation>
    </message>
    <message>
        <source>BuyOrder</source>
        <translation>委买</translation>
    </message>
    <message>
        <source>DORatio</source>
        <translation>内外比</translation>
    </message>
    <message>
        <source>DiffOrder</source>
        <translation>委差</translation>
    </message>
    <message>
        <source>BuyQuan1</source>
        <translation>买一量</translation>
    </message>
    <message>
        <source>SellQuan1</source>
        <translation>卖一量</translation>
    </message>
    <message>
        <source>BuyPrice1</source>
        <translation>买一价</translation>
    </message>
    <message>
        <source>SellPrice1</source>
        <translation>卖一价</translation>
    </message>
    <message>
        <source>BuyPrice2</source>
        <translation>买二价</translation>
    </message>
    <message>
        <source>BuyQuan2</source>
        <translation>买二量</translation>
    </message>
    <message>
        <source>SellPrice2</source>
        <translation>卖二价</translation>
    </message>
    <message>
        <source>SellQuan2</source>
        <translation>卖二量</translation>
    </message>
    <message>
        <source>BuyPrice3</source>
        <translation>买三价</translation>
    </message>
    <message>
        <source>BuyQuan3</source>
        <translation>买三量</translation>
    </message>
    <message>
        <source>SellPrice3</source>
        <translation>卖三价</translation>
    </message>
    <message>
        <source>SellQuan3</source>
        <translation>卖三量</translation>
    </message>
    <message>
        <source>QuaRatio</source>
        <translation>量比</translation>
    </message>
    <message>
        <source>ChangeRate</source>
        <translation>换手%</translation>
    </message>
    <message>
        <source>CirEquity</source>
        <translation>流通股本</translation>
    </message>
    <message>
        <source>CirValue</source>
        <translation>流通市值</translation>
    </message>
    <message>
        <source>ToValue</source>
        <translation>总市值</translation>
    </message>
    <message>
        <source>BuyQuan</source>
        <translation>买量</translation>
    </message>
    <message>
        <source>SellQuan</source>
        <translation>卖量</translation>
    </message>
    <message>
        <source>FurPosition</source>
        <translation>持仓量</translation>
    </message>
    <message>
        <source>FurPositionDif</source>
        <translation>增仓</translation>
    </message>
    <message>
        <source>SettlePrice</source>
        <translation>结算价</translation>
    </message>
    <message>
        <source>SettlePriceYe</source>
        <translation>昨结算</translation>
    </message>
    <message>
        <source>UpSpeed</source>
        <translation>涨速</translation>
    </message>
    <message>
        <source>SerNum</source>
        <translation>序号</translation>
    </message>
    <message>
        <source>BuyPrice4</source>
        <translation>买四价</translation>
    </message>
    <message>
        <source>BuyPrice5</source>
        <translation>买五价</translation>
    </message>
    <message>
        <source>BuyQuan4</source>
        <translation>买四量</translation>
    </message>
    <message>
        <source>BuyQuan5</source>
        <translation>买五量</translation>
    </message>
    <message>
        <source>SellPrice4</source>
        <translation>卖四价</translation>
    </message>
    <message>
        <source>SellPrice5</source>
        <translation>卖五价</translation>
    </message>
    <message>
        <source>SellQuan4</source>
        <translation>卖四量</translation>
    </message>
    <message>
        <source>SellQuan5</source>
        <translation>卖五量</translation>
    </message>
</context>
<context>
    <name>DVIPInputDiag</name>
    <message>
        <source>Set IP Window</source>
        <translation>设置IP地址</translation>
    </message>
    <message>
        <source>IP input</source>
        <translation>输入IP</translation>
    </message>
</context>
<context>
    <name>DVIndexDetail</name>
    <message>
        <source>Cur_Index</source>
        <translation>最新指数</translation>
    </message>
    <message>
        <source>Open_Index</source>
        <translation>今开指数</translation>
    </message>
    <message>
        <source>YClose_Index</source>
        <translation>昨收指数</translation>
    </message>
    <message>
        <source>UpDown</source>
        <translation>涨跌</translation>
    </message>
    <message>
        <source>UpDown_Rate</source>
        <translation>涨跌幅</translation>
    </message>
    <message>
        <source>Surge_Rate</source>
        <translation>振幅</translation>
    </message>
    <message>
        <source>Volume</source>
        <translation>成交量</translation>
    </message>
    <message>
        <source>CapTurnover</source>
        <translation>成交额</translation>
    </message>
    <message>
        <source>High_Index</source>
        <translation>最高指数</translation>
    </message>
    <message>
        <source>Low_Index</source>
        <translation>最低指数</translation>
    </message>
    <message>
        <source>wan</source>
        <translation>万</translation>
    </message>
</context>
<context>
    <name>DVIndexQuantum</name>
    <message>
        <source>AStock_Quan</source>
        <translation>A股成交</translation>
    </message>
    <message>
        <source>BStock_Quan</source>
        <translation>B股成交</translation>
    </message>
    <message>
        <source>GovBond_Quan</source>
        <translation>国债成交</translation>
    </message>
    <message>
        <source>Fund_Quan</source>
        <translation>基金成交</translation>
    </message>
    <message>
        <source>Warrant_Quan</source>
        <translation>权证成交</translation>
    </message>
    <message>
        <source>Bond_Quan</source>
        <translation>债券成交</translation>
    </message>
    <message>
        <source>Other_Quan</source>
        <translation>其它成交</translation>
    </message>
    <message>
        <source>wan</source>
        <translation>万</translation>
    </message>
</context>
<context>
    <name>DVInfoPage</name>
    <message>
        <source>Date</source>
        <translation>日期</translation>
    </message>
    <message>
        <source>Value</source>
        <translation>数值</translation>
    </message>
    <message>
        <source>Open</source>
        <translation>开盘</translation>
    </message>
    <message>
        <source>High</source>
        <translation>最高</translation>
    </message>
    <message>
        <source>Low</source>
        <translation>最低</translation>
    </message>
    <message>
        <source>Close</source>
        <translation>收盘</translation>
    </message>
    <message>
        <source>Volume</source>
        <translation>成交量</translation>
    </message>
    <message>
        <source>Quantum</source>
        <translation>成交额</translation>
    </message>
    <message>
        <source>UpExtent</source>
        <translation>涨跌</translation>
    </message>
    <message>
        <source>SwayExtent</source>
        <translation>振幅</translation>
    </message>
    <message>
        <source>ChangeRate</source>
        <translation>换手率</translation>
    </message>
    <message>
        <source>CirQuantity</source>
        <translation>流通额</translation>
    </message>
    <message>
        <source>Quan</source>
        <translation>成交量</translation>
    </message>
    <message>
        <source>Posi</source>
        <translation>持仓</translation>
    </message>
    <message>
        <source>WAN</source>
        <translation>万</translation>
    </message>
    <message>
        <source>YI</source>
        <translation>亿</translation>
    </message>
    <message>
        <source>%</source>
        <translation>%</translation>
    </message>
</context>
<context>
    <name>DVInitialProcessDialog</name>
    <message>
        <source>UserName</source>
        <translation>用户名</translation>
    </message>
    <message>
        <source>PassWord</source>
        <translation>密码</translation>
    </message>
    <message>
        <source>Keep account info</source>
        <translation>保存账户信息</translation>
    </message>
    <message>
        <source>Kavo only</source>
        <translation>仅运行Kavo</translation>
    </message>
    <message>
        <source>Auto Fill K</source>
        <translation>自动补充K线</translation>
    </message>
    <message>
        <source>Connect local server</source>
        <translation>连接本地服务器</translation>
    </message>
    <message>
        <source>Register</source>
        <translation>注册</translation>
    </message>
    <message>
        <source>Connect</source>
        <translation>连接</translation>
    </message>
    <message>
        <source>Cancel</source>
        <translation>取消</translation>
    </message>
    <message>
        <source>Log in</source>
        <translation>登录</translation>
    </message>
</context>
<context>
    <name>DVKBLineEdit</name>
    <message>
        <source>Current stock</source>
        <translation>当前股票</translation>
    </message>
    <message>
        <source>SH </source>
        <translation>沪 </translation>
    </message>
    <message>
        <source>SZ </source>
        <translation>深 </translation>
    </message>
</context>
<context>
    <name>DVKChart</name>
    <message>
        <source>(Day Line) </source>
        <translation>(日线) </translation>
    </message>
</context>
<context>
    <name>DVKDetail</name>
    <message>
        <source>K detail</source>
        <translation>日线明细</translation>
    </message>
    <message>
        <source>Date</source>
        <translation>日期</translation>
    </message>
    <message>
        <source>Open</source>
        <translation>开盘</translation>
    </message>
    <message>
        <source>High</source>
        <translation>最高</translation>
    </message>
    <message>
        <source>Low</source>
        <translation>最低</translation>
    </message>
    <message>
        <source>Close</source>
        <translation>收盘</translation>
    </message>
    <message>
        <source>Updown</source>
        <translation>涨跌</translation>
    </message>
    <message>
        <source>Uprate(%)</source>
        <translation>涨幅(%)</translation>
    </message>
    <message>
        <source>Amplitude(%)</source>
        <translation>振幅(%)</translation>
    </message>
    <message>
        <source>Quan</source>
        <translation>成交量</translation>
    </message>
    <message>
        <source>Volumn</source>
        <translation>成交额</translation>
    </message>
    <message>
        <source>Position</source>
        <translation>持仓</translation>
    </message>
    <message>
        <source>ChangeRate(%)</source>
        <translation>换手(%)</translation>
    </message>
    <message>
        <source>SettlePrice</source>
        <translation>结算价</translation>
    </message>
    <message>
        <source>Wan</source>
        <translation>万</translation>
    </message>
    <message>
        <source>Yi</source>
        <translation>亿</translation>
    </message>
</context>
<context>
    <name>DVKDrawHolder</name>
    <message>
        <source>No drawer</source>
        <translation>没有插件</translation>
    </message>
    <message>
        <source>No drawer for this page!</source>
        <translation>本页没有可用的画图插件！</translation>
    </message>
    <message>
        <source>No such date</source>
        <translation>没有该日期</translation>
    </message>
    <message>
        <source>Have no such date data!</source>
        <translation>没有该日期的数据!</translation>
    </message>
    <message>
        <source>TwoWin</source>
        <translation>两窗口</translation>
    </message>
    <message>
        <source>ThreeWin</source>
        <translation>三窗口</translation>
    </message>
    <message>
        <source>FourWin</source>
        <translation>四窗口</translation>
    </message>
    <message>
        <source>FiveWin</source>
        <translation>五窗口</translation>
    </message>
    <message>
        <source>SixWin</source>
        <translation>六窗口</translation>
    </message>
    <message>
        <source>SevenWin</source>
        <translation>七窗口</translation>
    </message>
    <message>
        <source>EightWin</source>
        <translation>八窗口</translation>
    </message>
    <message>
        <source>NineWin</source>
        <translation>九窗口</translation>
    </message>
    <message>
        <source>Reha</source>
        <translation>复权</translation>
    </message>
    <message>
        <source>WinNum</source>
        <translation>窗口数</translation>
    </message>
    <message>
        <source>SelDrawer</source>
        <translation>选择画线</translation>
    </message>
    <message>
        <source>DrawerShow</source>
        <translation>显示画线</translation>
    </message>
</context>
<context>
    <name>DVKDrawer</name>
    <message>
        <source>Press mouse right button to select drawer</source>
        <translation>按鼠标右键选择指标</translation>
    </message>
</context>
<context>
    <name>DVKEditDialog</name>
    <message>
        <source>K Edit</source>
        <translation>K线编辑</translation>
    </message>
    <message>
        <source>Day</source>
        <translation>日期</translation>
    </message>
    <message>
        <source>OpenPrice</source>
        <translation>开盘价</translation>
    </message>
    <message>
        <source>dbHighPrice</source>
        <translation>最高价</translation>
    </message>
    <message>
        <source>dbLowPrice</source>
        <translation>最低价</translation>
    </message>
    <message>
        <source>dbClosePrice</source>
        <translation>收盘价</translation>
    </message>
    <message>
        <source>dbVolume</source>
        <translation>成交量</translation>
    </message>
    <message>
        <source>Sure</source>
        <translation>确定</translation>
    </message>
    <message>
        <source>Cancel</source>
        <translation>取消</translation>
    </message>
    <message>
        <source>The low %1 is above the high %2.</source>
        <translation>最低价 %1 高于最高价 %2。</translation>
    </message>
    <message>
        <source>%1 %2 lies outside the low %3 and the high %4: the open and the close must lie between the low and the high.</source>
        <translation>%1 %2 不在最低价 %3 与最高价 %4 之间：开盘价和收盘价必须在最低价与最高价之间。</translation>
    </message>
</context>
<context>
    <name>DVKJumpDateDiag</name>
    <message>
        <source>K Jump</source>
        <translation>K线跳转</translation>
    </message>
    <message>
        <source>Day</source>
        <translation>日期</translation>
    </message>
</context>
<context>
    <name>DVLogPage</name>
    <message>
        <source>ServerTime:</source>
        <translation>服务器时间：</translation>
    </message>
</context>
<context>
    <name>DVMainWindow</name>
    <message>
        <source>&amp;Export Bookmarks...</source>
        <translation>导出书签(&amp;E)...</translation>
    </message>
    <message>
        <source>&amp;Import Bookmarks...</source>
        <translation>导入书签(&amp;I)...</translation>
    </message>
    <message>
        <source>&amp;Open File...</source>
        <translation>打开文件(&amp;O)...</translation>
    </message>
    <message>
        <source>&amp;Print...</source>
        <translation>打印(&amp;P)...</translation>
    </message>
    <message>
        <source>&amp;Quit</source>
        <translation>退出(&amp;Q)</translation>
    </message>
    <message>
        <source>&amp;Restore</source>
        <translation>还原(&amp;R)</translation>
    </message>
    <message>
        <source>, thanks!</source>
        <translation>，谢谢！</translation>
    </message>
    <message>
        <source>A market terminal for the Chinese stock, bond, fund and futures markets.</source>
        <translation>中国股票、债券、基金和期货市场的行情终端。</translation>
    </message>
    <message>
        <source>About Application</source>
        <translation>关于</translation>
    </message>
    <message>
        <source>Add Bookmark...</source>
        <translation>添加书签...</translation>
    </message>
    <message>
        <source>Add Folder...</source>
        <translation>添加文件夹...</translation>
    </message>
    <message>
        <source>All K data updated</source>
        <translation>K线数据已全部更新</translation>
    </message>
    <message>
        <source>All tsp data updated</source>
        <translation>分时数据已全部更新</translation>
    </message>
    <message>
        <source>AllBond</source>
        <translation>全部债券</translation>
    </message>
    <message>
        <source>BPFilter</source>
        <translation>买价过滤</translation>
    </message>
    <message>
        <source>BSPFilter</source>
        <translation>买卖价过滤</translation>
    </message>
    <message>
        <source>Back</source>
        <translation>后退</translation>
    </message>
    <message>
        <source>ClientDB</source>
        <translation>客户数据库</translation>
    </message>
    <message>
        <source>Compile time: </source>
        <translation>编译时间：</translation>
    </message>
    <message>
        <source>Connect to client database</source>
        <translation>连接客户数据库</translation>
    </message>
    <message>
        <source>Connecting...</source>
        <translation>正在连接...</translation>
    </message>
    <message>
        <source>CorBond</source>
        <translation>企业债</translation>
    </message>
    <message>
        <source>DBSheet</source>
        <translation>数据表</translation>
    </message>
    <message>
        <source>Data format error, enter offline mode!</source>
        <translation>数据格式错误，进入离线模式！</translation>
    </message>
    <message>
        <source>DivBond</source>
        <translation>分离债</translation>
    </message>
    <message>
        <source>DownloadK</source>
        <translation>下载K线</translation>
    </message>
    <message>
        <source>DownloadTSP</source>
        <translation>下载分时</translation>
    </message>
    <message>
        <source>Drawer Files (*.so)</source>
        <translation>画图插件 (*.so)</translation>
    </message>
    <message>
        <source>Drawer loaded</source>
        <translation>画图插件已加载</translation>
    </message>
    <message>
        <source>Drawer unloaded</source>
        <translation>画图插件已卸载</translation>
    </message>
    <message>
        <source>Drawer(&amp;D)</source>
        <translation>画图(&amp;D)</translation>
    </message>
    <message>
        <source>Drovane</source>
        <translation>Drovane</translation>
    </message>
    <message>
        <source>Drovane Version: </source>
        <translation>Drovane 版本：</translation>
    </message>
    <message>
        <source>Drovane(offline)</source>
        <translation>Drovane(离线)</translation>
    </message>
    <message>
        <source>Environment set wrong</source>
        <translation>环境设置错误</translation>
    </message>
    <message>
        <source>ExcelViewer</source>
        <translation>表格查看</translation>
    </message>
    <message>
        <source>Exit</source>
        <translation>退出</translation>
    </message>
    <message>
        <source>F10</source>
        <translation>F10</translation>
    </message>
    <message>
        <source>FIS</source>
        <translation>固定收益</translation>
    </message>
    <message>
        <source>Find</source>
        <translation>查找</translation>
    </message>
    <message>
        <source>Forward</source>
        <translation>前进</translation>
    </message>
    <message>
        <source>FurTrade</source>
        <translation>期货交易</translation>
    </message>
    <message>
        <source>Furtures trade program has not been set correctly!</source>
        <translation>期货交易程序设置不正确！</translation>
    </message>
    <message>
        <source>Futures</source>
        <translation>期货</translation>
    </message>
    <message>
        <source>Get client database content failed!</source>
        <translation>获取客户数据库内容失败！</translation>
    </message>
    <message>
        <source>Get client database structure failed!</source>
        <translation>获取客户数据库结构失败！</translation>
    </message>
    <message>
        <source>Get sheet content</source>
        <translation>获取表格内容</translation>
    </message>
    <message>
        <source>Get sheet content...</source>
        <translation>正在获取表格内容...</translation>
    </message>
    <message>
        <source>GoogleInfo</source>
        <translation>财经资讯</translation>
    </message>
    <message>
        <source>GovBond</source>
        <translation>国债</translation>
    </message>
    <message>
        <source>Help(&amp;H)</source>
        <translation>帮助(&amp;H)</translation>
    </message>
    <message>
        <source>Home</source>
        <translation>主页</translation>
    </message>
    <message>
        <source>IRR</source>
        <translation>到期收益率</translation>
    </message>
    <message>
        <source>Info(&amp;I)</source>
        <translation>资讯(&amp;I)</translation>
    </message>
    <message>
        <source>Load drawer</source>
        <translation>加载画图插件</translation>
    </message>
    <message>
        <source>Load drawer failed!</source>
        <translation>加载画图插件失败！</translation>
    </message>
    <message>
        <source>Market(&amp;M)</source>
        <translation>市场(&amp;M)</translation>
    </message>
    <message>
        <source>No drawer chosen</source>
        <translation>没有选择画图插件</translation>
    </message>
    <message>
        <source>NoFilter</source>
        <translation>不过滤</translation>
    </message>
    <message>
        <source>Not in time scope</source>
        <translation>不在时间范围内</translation>
    </message>
    <message>
        <source>Options...</source>
        <translation>选项...</translation>
    </message>
    <message>
        <source>P&amp;rint Preview...</source>
        <translation>打印预览(&amp;R)...</translation>
    </message>
    <message>
        <source>Please check the content under the menu detailed info on Drovane&apos;s web!</source>
        <translation>请在Drovane网站的详细信息菜单下查看内容！</translation>
    </message>
    <message>
        <source>Please update tsp data after market close!</source>
        <translation>请在收盘后更新分时数据！</translation>
    </message>
    <message>
        <source>Print interest</source>
        <translation>输出利息</translation>
    </message>
    <message>
        <source>Program error!</source>
        <translation>程序错误！</translation>
    </message>
    <message>
        <source>Program error, please report this situation to </source>
        <translation>程序出错，请将此情况报告给 </translation>
    </message>
    <message>
        <source>Reconnect</source>
        <translation>重新连接</translation>
    </message>
    <message>
        <source>Reconnecting...</source>
        <translation>正在重新连接...</translation>
    </message>
    <message>
        <source>Run BGround</source>
        <translation>后台运行</translation>
    </message>
    <message>
        <source>SPFilter</source>
        <translation>卖价过滤</translation>
    </message>
    <message>
        <source>Setting...</source>
        <translation>设置...</translation>
    </message>
    <message>
        <source>Show All Bookmarks...</source>
        <translation>显示全部书签...</translation>
    </message>
    <message>
        <source>SingleIR</source>
        <translation>单利</translation>
    </message>
    <message>
        <source>SortBBP</source>
        <translation>按买价排序</translation>
    </message>
    <message>
        <source>SortBSP</source>
        <translation>按卖价排序</translation>
    </message>
    <message>
        <source>Stock</source>
        <translation>股票</translation>
    </message>
    <message>
        <source>Stock trade program has not been set correctly!</source>
        <translation>股票交易程序设置不正确！</translation>
    </message>
    <message>
        <source>StockTrade</source>
        <translation>股票交易</translation>
    </message>
    <message>
        <source>Success</source>
        <translation>成功</translation>
    </message>
    <message>
        <source>System(&amp;S)</source>
        <translation>系统(&amp;S)</translation>
    </message>
    <message>
        <source>The K update environment is set wrong!</source>
        <translation>K线更新环境设置错误！</translation>
    </message>
    <message>
        <source>Trade(&amp;T)</source>
        <translation>交易(&amp;T)</translation>
    </message>
    <message>
        <source>Unload drawer</source>
        <translation>卸载画图插件</translation>
    </message>
    <message>
        <source>Unload drawer failed!</source>
        <translation>卸载画图插件失败！</translation>
    </message>
    <message>
        <source>WebB(&amp;W)</source>
        <translation>浏览(&amp;W)</translation>
    </message>
    <message>
        <source>WebCFFEX</source>
        <translation>中金所网站</translation>
    </message>
    <message>
        <source>WebCZCE</source>
        <translation>郑商所网站</translation>
    </message>
    <message>
        <source>WebDCE</source>
        <translation>大商所网站</translation>
    </message>
    <message>
        <source>WebFav(&amp;B)</source>
        <translation>收藏(&amp;B)</translation>
    </message>
    <message>
        <source>WebHis(&amp;L)</source>
        <translation>历史(&amp;L)</translation>
    </message>
    <message>
        <source>WebSHFE</source>
        <translation>上期所网站</translation>
    </message>
    <message>
        <source>WebSSE</source>
        <translation>上交所网站</translation>
    </message>
    <message>
        <source>WebSZSE</source>
        <translation>深交所网站</translation>
    </message>
    <message>
        <source>about...</source>
        <translation>关于...</translation>
    </message>
    <message>
        <source>error</source>
        <translation>错误</translation>
    </message>
    <message>
        <source>help</source>
        <translation>帮助</translation>
    </message>
</context>
<context>
    <name>DVOrderDialog</name>
    <message>
        <source>Order</source>
        <translation>委托</translation>
    </message>
    <message>
        <source>Price</source>
        <translation>价格</translation>
    </message>
    <message>
        <source>Quantity</source>
        <translation>数量</translation>
    </message>
</context>
<context>
    <name>DVQuote</name>
    <message>
        <source>Buy1</source>
        <translation>买一</translation>
    </message>
    <message>
        <source>Buy2</source>
        <translation>买二</translation>
    </message>
    <message>
        <source>Buy3</source>
        <translation>买三</translation>
    </message>
    <message>
        <source>Buy4</source>
        <translation>买四</translation>
    </message>
    <message>
        <source>Buy5</source>
        <translation>买五</translation>
    </message>
    <message>
        <source>Sell1</source>
        <translation>卖一</translation>
    </message>
    <message>
        <source>Sell2</source>
        <translation>卖二</translation>
    </message>
    <message>
        <source>Sell3</source>
        <translation>卖三</translation>
    </message>
    <message>
        <source>Sell4</source>
        <translation>卖四</translation>
    </message>
    <message>
        <source>Sell5</source>
        <translation>卖五</translation>
    </message>
    <message>
        <source>--</source>
        <translation>--</translation>
    </message>
</context>
<context>
    <name>DVQuoteforge_Frame</name>
    <message>
        <source>System(&amp;S)</source>
        <translation>系统(&amp;S)</translation>
    </message>
    <message>
        <source>KEdit(&amp;K)</source>
        <translation>K线编辑(&amp;K)</translation>
    </message>
    <message>
        <source>TEdit(&amp;T)</source>
        <translation>分时编辑(&amp;T)</translation>
    </message>
    <message>
        <source>Set STime</source>
        <translation>设置起始时间</translation>
    </message>
    <message>
        <source>Start Sever</source>
        <translation>启动服务</translation>
    </message>
    <message>
        <source>Stop Server</source>
        <translation>停止服务</translation>
    </message>
    <message>
        <source>&amp;Quit</source>
        <translation>退出(&amp;Q)</translation>
    </message>
    <message>
        <source>JP Date</source>
        <translation>跳转日期</translation>
    </message>
    <message>
        <source>Edit K</source>
        <translation>编辑K线</translation>
    </message>
    <message>
        <source>Recover K</source>
        <translation>恢复K线</translation>
    </message>
    <message>
        <source>Recover AK</source>
        <translation>恢复全部K线</translation>
    </message>
    <message>
        <source>MF Price</source>
        <translation>跟随鼠标画价格</translation>
    </message>
    <message>
        <source>MF Qua</source>
        <translation>跟随鼠标画成交量</translation>
    </message>
    <message>
        <source>Apply Ed</source>
        <translation>应用编辑</translation>
    </message>
    <message>
        <source>Abandon MF</source>
        <translation>放弃编辑</translation>
    </message>
    <message>
        <source>Recover T</source>
        <translation>恢复分时</translation>
    </message>
    <message>
        <source>Recover AT</source>
        <translation>恢复全部分时</translation>
    </message>
    <message>
        <source>Start time wrong</source>
        <translation>起始时间错误</translation>
    </message>
    <message>
        <source>Start time should be in 9:30-11:30 or 13:00-15:00!</source>
        <translation>起始时间应在9:30-11:30或13:00-15:00之间！</translation>
    </message>
    <message>
        <source>Still in edit mode</source>
        <translation>仍在编辑状态</translation>
    </message>
    <message>
        <source>Still in edit mode!</source>
        <translation>仍在编辑状态！</translation>
    </message>
    <message>
        <source>Day not in scope</source>
        <translation>日期不在范围内</translation>
    </message>
    <message>
        <source>Date should be in </source>
        <translation>日期应在 </translation>
    </message>
    <message>
        <source>Stock has no K data!</source>
        <translation>该证券没有K线数据！</translation>
    </message>
    <message>
        <source>Select K data first</source>
        <translation>请先选择K线</translation>
    </message>
    <message>
        <source>Select K data first!</source>
        <translation>请先选择K线！</translation>
    </message>
    <message>
        <source>Can not edit last K</source>
        <translation>不能编辑最后一根K线</translation>
    </message>
    <message>
        <source>Last K data decided by tsp data!</source>
        <translation>最后一根K线由分时数据决定！</translation>
    </message>
</context>
<context>
    <name>DVReconnectDia</name>
    <message>
        <source>Reconnect</source>
        <translation>重新连接</translation>
    </message>
    <message>
        <source>Cancel/Quit</source>
        <translation>取消/退出</translation>
    </message>
    <message>
        <source>Will reconnect after </source>
        <translation>将在</translation>
    </message>
    <message>
        <source> second...</source>
        <translation>秒后重新连接...</translation>
    </message>
</context>
<context>
    <name>DVRelay_Main</name>
    <message>
        <source>error</source>
        <translation>错误</translation>
    </message>
    <message>
        <source>Initial failed!</source>
        <translation>初始化失败！</translation>
    </message>
</context>
<context>
    <name>DVRelay_MainFrame</name>
    <message>
        <source>Exit</source>
        <translation>退出</translation>
    </message>
    <message>
        <source>Save</source>
        <translation>保存</translation>
    </message>
    <message>
        <source>Clear</source>
        <translation>清除</translation>
    </message>
    <message>
        <source>about...</source>
        <translation>关于...</translation>
    </message>
    <message>
        <source>System(&amp;S)</source>
        <translation>系统(&amp;S)</translation>
    </message>
    <message>
        <source>Edit(&amp;E)</source>
        <translation>编辑(&amp;E)</translation>
    </message>
    <message>
        <source>Help(&amp;H)</source>
        <translation>帮助(&amp;H)</translation>
    </message>
    <message>
        <source>AIManager</source>
        <translation>加载项管理</translation>
    </message>
    <message>
        <source>ExcelViewer</source>
        <translation>表格查看</translation>
    </message>
    <message>
        <source>AILog</source>
        <translation>加载项日志</translation>
    </message>
    <message>
        <source>ADLog</source>
        <translation>数据服务日志</translation>
    </message>
    <message>
        <source>VURezezavo</source>
        <translation>VURezezavo 表格数据中继</translation>
    </message>
    <message>
        <source>About Application</source>
        <translation>关于</translation>
    </message>
    <message>
        <source>DVRelay Version: </source>
        <translation>DVRelay 版本：</translation>
    </message>
    <message>
        <source>V1.0.1</source>
        <translation>V1.0.1</translation>
    </message>
    <message>
        <source>Compile time: </source>
        <translation>编译时间：</translation>
    </message>
</context>
<context>
    <name>DVSWidget_KRelated</name>
    <message>
        <source>wan</source>
        <translation>万</translation>
    </message>
    <message>
        <source>yi</source>
        <translation>亿</translation>
    </message>
</context>
<context>
    <name>DVSWidget_RM</name>
    <message>
        <source>AddSD</source>
        <translation>加入自定义</translation>
    </message>
    <message>
        <source>DelSD</source>
        <translation>从自定义删除</translation>
    </message>
    <message>
        <source>TSP</source>
        <translation>分时走势</translation>
    </message>
    <message>
        <source>K</source>
        <translation>K线图</translation>
    </message>
    <message>
        <source>F10</source>
        <translation>F10资料</translation>
    </message>
    <message>
        <source>Google</source>
        <translation>财经网页</translation>
    </message>
    <message>
        <source>TDP</source>
        <translation>成交明细</translation>
    </message>
</context>
<context>
    <name>DVSecurityLine</name>
    <message>
        <source>W</source>
        <translation>万</translation>
    </message>
</context>
<context>
    <name>DVSheet_IPInputDiag</name>
    <message>
        <source>OK</source>
        <translation>确定</translation>
    </message>
    <message>
        <source>Cancel</source>
        <translation>取消</translation>
    </message>
</context>
<context>
    <name>DVStatusBar</name>
    <message>
        <source>SH</source>
        <translation>沪</translation>
    </message>
    <message>
        <source>SZ</source>
        <translation>深</translation>
    </message>
    <message>
        <source>HS</source>
        <translation>沪深</translation>
    </message>
    <message>
        <source>ZX</source>
        <translation>中小</translation>
    </message>
    <message>
        <source>B</source>
        <translation>亿</translation>
    </message>
</context>
<context>
    <name>DVSubmitRate</name>
    <message>
        <source>SMRate</source>
        <translation>委比</translation>
    </message>
    <message>
        <source>SMDiff</source>
        <translation>委差</translation>
    </message>
</context>
<context>
    <name>DVSummaryInfo</name>
    <message>
        <source>Current</source>
        <translation>现价</translation>
    </message>
    <message>
        <source>Open</source>
        <translation>今开</translation>
    </message>
    <message>
        <source>UpDown</source>
        <translation>涨跌</translation>
    </message>
    <message>
        <source>High</source>
        <translation>最高</translation>
    </message>
    <message>
        <source>UpRate</source>
        <translation>涨幅</translation>
    </message>
    <message>
        <source>Low</source>
        <translation>最低</translation>
    </message>
    <message>
        <source>Quan</source>
        <translation>总量</translation>
    </message>
    <message>
        <source>QuanRate</source>
        <translation>量比</translation>
    </message>
    <message>
        <source>BuyOrder</source>
        <translation>外盘</translation>
    </message>
    <message>
        <source>SellOrder</source>
        <translation>内盘</translation>
    </message>
    <message>
        <source>Average</source>
        <translation>均价</translation>
    </message>
    <message>
        <source>Settle_Yes</source>
        <translation>昨结</translation>
    </message>
    <message>
        <source>TotalQuan</source>
        <translation>总手</translation>
    </message>
    <message>
        <source>CurQuan</source>
        <translation>现手</translation>
    </message>
    <message>
        <source>Position</source>
        <translation>持仓</translation>
    </message>
    <message>
        <source>PositionDif</source>
        <translation>增仓</translation>
    </message>
    <message>
        <source>W</source>
        <translation>万</translation>
    </message>
    <message>
        <source>Yi</source>
        <translation>亿</translation>
    </message>
    <message>
        <source>%</source>
        <translation>%</translation>
    </message>
</context>
<context>
    <name>DVTDP</name>
    <message>
        <source>wan</source>
        <translation>万</translation>
    </message>
    <message>
        <source>B</source>
        <translation>B</translation>
    </message>
    <message>
        <source>S</source>
        <translation>S</translation>
    </message>
    <message>
        <source> </source>
        <translation> </translation>
    </message>
    <message>
        <source>Time</source>
        <translation>时间</translation>
    </message>
    <message>
        <source>Price</source>
        <translation>价格</translation>
    </message>
    <message>
        <source>CQuan</source>
        <translation>现手</translation>
    </message>
    <message>
        <source>PDif</source>
        <translation>增仓</translation>
    </message>
</context>
<context>
    <name>DVTDPPage</name>
    <message>
        <source>Trade detail</source>
        <translation>成交明细</translation>
    </message>
    <message>
        <source>Time</source>
        <translation>时间</translation>
    </message>
    <message>
        <source>Price</source>
        <translation>价格</translation>
    </message>
    <message>
        <source>Updown</source>
        <translation>涨跌</translation>
    </message>
    <message>
        <source>CurQuan</source>
        <translation>现量</translation>
    </message>
    <message>
        <source>Wan</source>
        <translation>万</translation>
    </message>
    <message>
        <source>Yi</source>
        <translation>亿</translation>
    </message>
</context>
<context>
    <name>DVTSPAQuantity</name>
    <message>
        <source>SelDrawer</source>
        <translation>选择画线</translation>
    </message>
    <message>
        <source>DrawerShow</source>
        <translation>显示画线</translation>
    </message>
    <message>
        <source>No drawer</source>
        <translation>没有插件</translation>
    </message>
    <message>
        <source>No drawer for this page!</source>
        <translation>本页没有可用的画图插件！</translation>
    </message>
</context>
<context>
    <name>DVTopPageStock</name>
    <message>
        <source>Info</source>
        <translation>提示</translation>
    </message>
    <message>
        <source>No relation security!</source>
        <translation>没有关联品种！</translation>
    </message>
    <message>
        <source>Print bond interest info to file </source>
        <translation>债券利息信息已输出到文件 </translation>
    </message>
    <message>
        <source>Print bond interest info failed!</source>
        <translation>债券利息信息输出失败！</translation>
    </message>
</context>
<context>
    <name>DVTradePInputDia</name>
    <message>
        <source>Setting</source>
        <translation>设置</translation>
    </message>
    <message>
        <source>Stock tradeP:</source>
        <translation>股票交易程序：</translation>
    </message>
    <message>
        <source>Furtures tradeP:</source>
        <translation>期货交易程序：</translation>
    </message>
</context>
<context>
    <name>DVTrayIntervalInputDiag</name>
    <message>
        <source>Tray Interval</source>
        <translation>托盘间隔</translation>
    </message>
    <message>
        <source>Tray interval</source>
        <translation>托盘间隔</translation>
    </message>
</context>
<context>
    <name>DVUpLowNum</name>
    <message>
        <source>Up_Num</source>
        <translation>上涨</translation>
    </message>
    <message>
        <source>Down_Num</source>
        <translation>下跌</translation>
    </message>
</context>
<context>
    <name>DVWPluginHolder</name>
    <message>
        <source>Already loaded</source>
        <translation>已经加载</translation>
    </message>
    <message>
        <source>Drawer has already been loaded!</source>
        <translation>该插件已经加载！</translation>
    </message>
</context>
<context>
    <name>DVWindowNInputDiag</name>
    <message>
        <source>Set Fetion Window</source>
        <translation>设置飞信窗口</translation>
    </message>
    <message>
        <source>Window name input</source>
        <translation>输入窗口名称</translation>
    </message>
</context>
<context>
    <name>DVXmppCharge_Service</name>
    <message>
        <source>CheckAdvice</source>
        <translation>查询建议</translation>
    </message>
    <message>
        <source>Check history advice...</source>
        <translation>正在查询历史建议...</translation>
    </message>
</context>
<context>
    <name>DamagedFilesNotice</name>
    <message>
        <source>Damaged browser files</source>
        <translation>浏览器文件已损坏</translation>
    </message>
    <message>
        <source>The browser&apos;s cookie file %1 is damaged and cannot be read: the sites&apos; cookies (their logins among them) were not loaded this time.</source>
        <translation>浏览器的 Cookie 文件 %1 已损坏，无法读取：其中各网站的 Cookie（包括网站的登录状态）本次未能载入。</translation>
    </message>
    <message>
        <source>The browser&apos;s history file %1 is damaged: its visits were not all loaded this time.</source>
        <translation>浏览器的历史记录文件 %1 已损坏：其中的浏览记录本次未能全部载入。</translation>
    </message>
    <message>
        <source>The browser&apos;s settings file %1 is damaged and cannot be read: its settings (fonts, scripts, pop-up windows and others) were not loaded this time; the defaults apply.</source>
        <translation>浏览器的设置文件 %1 已损坏，无法读取：其中的设置（字体、脚本、弹出窗口等）本次未能载入，现使用默认设置。</translation>
    </message>
    <message>
        <source>The browser&apos;s saved logins file %1 is damaged or does not unprotect: the saved user names and passwords of the sites were not loaded this time.</source>
        <translation>浏览器保存的登录信息文件 %1 已损坏或无法解开：其中保存的网站用户名和密码本次未能载入。</translation>
    </message>
    <message>
        <source>The file is left where it is.</source>
        <translation>该文件留在原处。</translation>
    </message>
    <message>
        <source>The damaged file was kept as %1.</source>
        <translation>原文件已另存为 %1。</translation>
    </message>
    <message>
        <source>%1 %2</source>
        <comment>what was lost, then where the damaged file is</comment>
        <translation>%1%2</translation>
    </message>
</context>
<context>
    <name>DecimalEntry</name>
    <message>
        <source>%1: the entry is incomplete or not valid.</source>
        <translation>%1：输入不完整或无效。</translation>
    </message>
</context>
<context>
    <name>DownloadDialog</name>
    <message>
        <source>Downloads</source>
        <translation>下载</translation>
    </message>
    <message>
        <source>Clean up</source>
        <translation>清除</translation>
    </message>
    <message>
        <source>0 Items</source>
        <translation>0 项</translation>
    </message>
    <message>
        <source>Downloading %1</source>
        <translation>正在下载 %1 个</translation>
    </message>
</context>
<context>
    <name>DownloadItem</name>
    <message>
        <source>Ico</source>
        <translation>图标</translation>
    </message>
    <message>
        <source>Filename</source>
        <translation>文件名</translation>
    </message>
    <message>
        <source>Try Again</source>
        <translation>重试</translation>
    </message>
    <message>
        <source>Stop</source>
        <translation>停止</translation>
    </message>
    <message>
        <source>Open</source>
        <translation>打开</translation>
    </message>
    <message>
        <source>Save File</source>
        <translation>保存文件</translation>
    </message>
    <message>
        <source>Download canceled: %1</source>
        <translation>下载已取消：%1</translation>
    </message>
    <message>
        <source>Download directory (%1) couldn&apos;t be created.</source>
        <translation>无法创建下载目录（%1）。</translation>
    </message>
    <message>
        <source>Error opening output file: %1</source>
        <translation>打开输出文件出错：%1</translation>
    </message>
    <message>
        <source>Error saving: %1</source>
        <translation>保存出错：%1</translation>
    </message>
    <message>
        <source>Network Error: %1</source>
        <translation>网络错误：%1</translation>
    </message>
    <message>
        <source>Too many redirects (more than %1)</source>
        <translation>重定向次数过多（超过 %1 次）</translation>
    </message>
    <message>
        <source>Redirect to a %1 address refused</source>
        <translation>拒绝重定向到 %1 地址</translation>
    </message>
    <message>
        <source>No network</source>
        <translation>没有网络</translation>
    </message>
    <message>
        <source>%1 of %2 (%3/sec) - %4</source>
        <translation>%1 / %2（%3/秒）- %4</translation>
    </message>
    <message>
        <source>?</source>
        <translation>?</translation>
    </message>
    <message>
        <source>%1 of %2 - Download Complete</source>
        <translation>%1 / %2 - 下载完成</translation>
    </message>
</context>
<context>
    <name>DownloadManager</name>
    <message>
        <source>There are %1 downloads in progress
Do you want to quit anyway?</source>
        <translation>有 %1 个下载正在进行
仍然要退出吗？</translation>
    </message>
    <message numerus="yes">
        <source>%n Download(s)</source>
        <translation>
            <numerusform>%n 个下载</numerusform>
        </translation>
    </message>
    <message>
        <source>bytes</source>
        <translation>字节</translation>
    </message>
    <message>
        <source>kB</source>
        <translation>kB</translation>
    </message>
    <message>
        <source>MB</source>
        <translation>MB</translation>
    </message>
    <message>
        <source>GB</source>
        <translation>GB</translation>
    </message>
    <message numerus="yes">
        <source>%n minutes remaining</source>
        <translation>
            <numerusform>还剩 %n 分钟</numerusform>
        </translation>
    </message>
    <message numerus="yes">
        <source>%n seconds remaining</source>
        <translation>
            <numerusform>还剩 %n 秒</numerusform>
        </translation>
    </message>
</context>
<context>
    <name>EWBaseMainFrame</name>
    <message>
        <source>Program error, please report this situation to </source>
        <translation>程序出错，请将此情况报告给</translation>
    </message>
    <message>
        <source>, thanks!</source>
        <translation>，谢谢！</translation>
    </message>
    <message>
        <source>Program error!</source>
        <translation>程序错误！</translation>
    </message>
</context>
<context>
    <name>EWNormalLogPage</name>
    <message>
        <source>Save log file</source>
        <translation>保存日志文件</translation>
    </message>
    <message>
        <source>Log Files (*.log)</source>
        <translation>日志文件 (*.log)</translation>
    </message>
    <message>
        <source>Save log</source>
        <translation>保存日志</translation>
    </message>
    <message>
        <source>File %1 already exists.
Do you want to overwrite it?</source>
        <translation>文件 %1 已存在。
要覆盖它吗？</translation>
    </message>
    <message>
        <source>Cannot write file %1:
%2.</source>
        <translation>无法写入文件 %1：
%2。</translation>
    </message>
</context>
<context>
    <name>EditGroupsDialog</name>
    <message>
        <source>&amp;Unfiled</source>
        <translation>未分组(&amp;U)</translation>
    </message>
    <message>
        <source>&amp;Groups:</source>
        <translation>分组(&amp;G)：</translation>
    </message>
    <message>
        <source>&amp;Create New Group...</source>
        <translation>新建分组(&amp;C)...</translation>
    </message>
    <message>
        <source>OK</source>
        <translation>确定</translation>
    </message>
    <message>
        <source>Cancel</source>
        <translation>取消</translation>
    </message>
    <message>
        <source>Create New Group</source>
        <translation>新建分组</translation>
    </message>
    <message>
        <source>Group name:</source>
        <translation>分组名称：</translation>
    </message>
</context>
<context>
    <name>EventQueueNode</name>
    <message>
        <source>%1 pending event(s)</source>
        <translation>%1 个待处理事件</translation>
    </message>
</context>
<context>
    <name>FILineEdit</name>
    <message>
        <source>File...</source>
        <translation>文件...</translation>
    </message>
</context>
<context>
    <name>FileAccessReply</name>
    <message>
        <source>No Error</source>
        <translation>无错误</translation>
    </message>
    <message>
        <source>Error opening: %1: No such file or directory</source>
        <translation>打开出错：%1：没有那个文件或目录</translation>
    </message>
    <message>
        <source>Unable to read %1</source>
        <translation>无法读取 %1</translation>
    </message>
    <message>
        <source>Unable to read the folder listing&apos;s template</source>
        <translation>无法读取文件夹列表的模板</translation>
    </message>
    <message>
        <source>%1 KB</source>
        <translation>%1 KB</translation>
    </message>
    <message>
        <source>Contents of %1</source>
        <translation>%1 的内容</translation>
    </message>
    <message>
        <source>Show Hidden Files</source>
        <translation>显示隐藏文件</translation>
    </message>
</context>
<context>
    <name>GeneralOptionsWidget</name>
    <message>
        <source>Play &amp;sound</source>
        <translation>播放声音(&amp;S)</translation>
    </message>
    <message>
        <source>&amp;Blink icon on the system tray</source>
        <translation>在系统托盘上闪烁图标(&amp;B)</translation>
    </message>
    <message>
        <source>Personal Information</source>
        <translation>个人信息</translation>
    </message>
    <message>
        <source>Enter your &amp;display name (only displayed locally):</source>
        <translation>输入您的显示名称（仅在本地显示）(&amp;D)：</translation>
    </message>
    <message>
        <source>Enter your status &amp;message which can be seen by your contacts:</source>
        <translation>输入联系人可以看到的状态信息(&amp;M)：</translation>
    </message>
    <message>
        <source>When events arrive:</source>
        <translation>事件到达时：</translation>
    </message>
    <message>
        <source>Advanced</source>
        <translation>高级</translation>
    </message>
    <message>
        <source>Resource &amp;Priority:</source>
        <translation>资源优先级(&amp;P)：</translation>
    </message>
</context>
<context>
    <name>HistoryDialog</name>
    <message>
        <source>History</source>
        <translation>历史</translation>
    </message>
    <message>
        <source>&amp;Remove</source>
        <translation>删除(&amp;R)</translation>
    </message>
    <message>
        <source>Remove &amp;All</source>
        <translation>全部删除(&amp;A)</translation>
    </message>
    <message>
        <source>Open</source>
        <translation>打开</translation>
    </message>
    <message>
        <source>Copy</source>
        <translation>复制</translation>
    </message>
    <message>
        <source>Delete</source>
        <translation>删除</translation>
    </message>
</context>
<context>
    <name>HistoryMenu</name>
    <message>
        <source>Show All History</source>
        <translation>显示全部历史</translation>
    </message>
    <message>
        <source>Clear History...</source>
        <translation>清除历史...</translation>
    </message>
    <message>
        <source>Clear History</source>
        <translation>清除历史</translation>
    </message>
    <message>
        <source>Do you want to clear the history?</source>
        <translation>确定要清除历史吗？</translation>
    </message>
</context>
<context>
    <name>HistoryModel</name>
    <message>
        <source>Title</source>
        <translation>标题</translation>
    </message>
    <message>
        <source>Address</source>
        <translation>地址</translation>
    </message>
</context>
<context>
    <name>HistoryTreeModel</name>
    <message>
        <source>Earlier Today</source>
        <translation>今天早些时候</translation>
    </message>
    <message numerus="yes">
        <source>%n item(s)</source>
        <translation>
            <numerusform>%n 项</numerusform>
        </translation>
    </message>
</context>
<context>
    <name>JavaScriptVerandoObject</name>
    <message>
        <source>Welcome to Verando!</source>
        <translation>欢迎使用 Verando！</translation>
    </message>
    <message>
        <source>Verando Start</source>
        <translation>Verando 起始页</translation>
    </message>
    <message>
        <source>Search!</source>
        <translation>搜索！</translation>
    </message>
    <message>
        <source>Search results provided by</source>
        <translation>搜索结果提供者：</translation>
    </message>
    <message>
        <source>About Verando</source>
        <translation>关于 Verando</translation>
    </message>
</context>
<context>
    <name>LanguageManager</name>
    <message>
        <source>No translation files are installed at %1.</source>
        <translation>%1 中没有安装翻译文件。</translation>
    </message>
    <message>
        <source>Choose language</source>
        <translation>选择语言</translation>
    </message>
    <message>
        <source>&lt;p&gt;You can run with a different language than&lt;br&gt;the operating system default.&lt;/p&gt;&lt;p&gt;Please choose the language which should be used&lt;/p&gt;</source>
        <translation>&lt;p&gt;您可以使用与&lt;br&gt;操作系统默认语言不同的语言运行。&lt;/p&gt;&lt;p&gt;请选择要使用的语言&lt;/p&gt;</translation>
    </message>
</context>
<context>
    <name>LoginDialog</name>
    <message>
        <source>&amp;Jabber ID:</source>
        <translation>账号：</translation>
    </message>
    <message>
        <source>&amp;Password:</source>
        <translation>密码(&amp;P)：</translation>
    </message>
    <message>
        <source>&amp;Login</source>
        <translation>登录(&amp;L)</translation>
    </message>
    <message>
        <source>&amp;Cancel</source>
        <translation>取消(&amp;C)</translation>
    </message>
    <message>
        <source>Account S&amp;ettings...</source>
        <translation>账号设置(&amp;E)…</translation>
    </message>
</context>
<context>
    <name>LoginPane</name>
    <message>
        <source>Disconnected</source>
        <translation>连接已断开</translation>
    </message>
    <message>
        <source>Please enter a valid ID.</source>
        <translation>请输入有效的账号。</translation>
    </message>
    <message>
        <source>The password is empty. Enter it and try again</source>
        <translation>密码为空，请输入密码后重试</translation>
    </message>
    <message>
        <source>Connecting to server...</source>
        <translation>正在连接服务器...</translation>
    </message>
    <message>
        <source>Establishing TLS connection...</source>
        <translation>正在建立TLS连接...</translation>
    </message>
    <message>
        <source>Authenticating (SASL)...</source>
        <translation>正在验证身份（SASL）...</translation>
    </message>
    <message>
        <source>Authenticating (iqauth)...</source>
        <translation>正在验证身份（iqauth）...</translation>
    </message>
    <message>
        <source>Binding resource...</source>
        <translation>正在绑定资源...</translation>
    </message>
    <message>
        <source>Creating session...</source>
        <translation>正在建立会话...</translation>
    </message>
    <message>
        <source>Retrieving roster...</source>
        <translation>正在获取联系人列表...</translation>
    </message>
    <message>
        <source>Could not retrieve roster from server</source>
        <translation>无法从服务器获取联系人列表</translation>
    </message>
    <message>
        <source>Could not connect to Jabber server. Please check your network settings</source>
        <translation>无法连接聊天服务器，请检查网络设置</translation>
    </message>
    <message>
        <source>The specified version of Jabber protocol is not supported by the server</source>
        <translation>服务器不支持指定版本的聊天协议</translation>
    </message>
    <message>
        <source>Authentication failed. Make sure you have entered the correct username and password</source>
        <translation>身份验证失败，请确认用户名和密码输入正确</translation>
    </message>
    <message>
        <source>&apos;%1&apos; is not hosted on the Jabber server</source>
        <translation>聊天服务器上没有&apos;%1&apos;域</translation>
    </message>
    <message>
        <source>&apos;%1&apos; already exists on the server. please choose another username and try again</source>
        <translation>服务器上已有&apos;%1&apos;，请换一个用户名后重试</translation>
    </message>
    <message>
        <source>&apos;%1&apos; has already logged in</source>
        <translation>&apos;%1&apos;已经登录</translation>
    </message>
    <message>
        <source>The server does not offer an encrypted connection</source>
        <translation>服务器不提供加密连接</translation>
    </message>
    <message>
        <source>The server&apos;s certificate could not be verified</source>
        <translation>无法验证服务器的证书</translation>
    </message>
    <message>
        <source>There was an error while connecting to the server</source>
        <translation>连接服务器时出错</translation>
    </message>
    <message>
        <source>Connection failed</source>
        <translation>连接失败</translation>
    </message>
    <message>
        <source>A new client has logged in using the same account and the same resource.</source>
        <translation>有新的客户端以同一账号和同一资源登录。</translation>
    </message>
    <message>
        <source>You have violated the server&apos;s local service policy.</source>
        <translation>您违反了服务器的本地服务策略。</translation>
    </message>
    <message>
        <source>The server is being shut down. Please try again later.</source>
        <translation>服务器正在关闭，请稍后再试。</translation>
    </message>
    <message>
        <source>You are disconnected by the server.</source>
        <translation>服务器断开了您的连接。</translation>
    </message>
    <message>
        <source>Reconnect in %1 seconds</source>
        <translation>%1 秒后重新连接</translation>
    </message>
    <message>
        <source>Error</source>
        <translation>错误</translation>
    </message>
    <message>
        <source>Service not available!</source>
        <translation>服务不可用！</translation>
    </message>
    <message>
        <source>You are going to remove the account information from Parlo.
You can still login using this account later.
Are you sure to remove this account?</source>
        <translation>您将从本程序中删除该账号的信息。
以后仍可以用该账号登录。
确定要删除该账号吗？</translation>
    </message>
    <message>
        <source>not an https address: %1</source>
        <translation>不是 https 地址：%1</translation>
    </message>
    <message>
        <source>Need Update</source>
        <translation>需要更新</translation>
    </message>
    <message>
        <source>Downloading %1.</source>
        <translation>正在下载 %1。</translation>
    </message>
    <message>
        <source>more than %1 bytes</source>
        <translation>超过 %1 字节</translation>
    </message>
    <message>
        <source>redirect to another host refused: %1</source>
        <translation>拒绝重定向到其他主机：%1</translation>
    </message>
    <message>
        <source>more than %1 redirects</source>
        <translation>重定向超过 %1 次</translation>
    </message>
    <message>
        <source>HTTP</source>
        <translation>HTTP</translation>
    </message>
    <message>
        <source>Redirect to %1 ?</source>
        <translation>重定向到 %1 ？</translation>
    </message>
    <message>
        <source>Download failed: %1.</source>
        <translation>下载失败：%1。</translation>
    </message>
    <message>
        <source>Unable to save the file %1: %2.</source>
        <translation>无法保存文件 %1：%2。</translation>
    </message>
    <message>
        <source>Update failed</source>
        <translation>更新失败</translation>
    </message>
    <message>
        <source>This update is required: download it again, or quit the program.</source>
        <translation>此更新必须安装：请重新下载，或退出程序。</translation>
    </message>
    <message>
        <source>&amp;Retry</source>
        <translation>重试(&amp;R)</translation>
    </message>
    <message>
        <source>&amp;Quit</source>
        <translation>退出(&amp;Q)</translation>
    </message>
    <message>
        <source>The download was cancelled.</source>
        <translation>下载已取消。</translation>
    </message>
    <message>
        <source>The downloaded updater failed its check.</source>
        <translation>下载的更新程序未通过校验。</translation>
    </message>
    <message>
        <source>redirect to %1 not followed</source>
        <translation>未跟随重定向到 %1</translation>
    </message>
</context>
<context>
    <name>NetworkAccessManager</name>
    <message>
        <source>&lt;qt&gt;Enter username and password for &quot;%1&quot; at %2&lt;/qt&gt;</source>
        <translation>&lt;qt&gt;请输入 %2 上“%1”的用户名和密码&lt;/qt&gt;</translation>
    </message>
    <message>
        <source>&lt;qt&gt;Connect to proxy &quot;%1&quot; using:&lt;/qt&gt;</source>
        <translation>&lt;qt&gt;连接代理“%1”时使用：&lt;/qt&gt;</translation>
    </message>
</context>
<context>
    <name>OpenSearchDescriptionReader</name>
    <message>
        <source>The file is not an OpenSearch 1.1 file.</source>
        <translation>该文件不是 OpenSearch 1.1 文件。</translation>
    </message>
</context>
<context>
    <name>OpenSearchDialog</name>
    <message>
        <source>Error</source>
        <translation>错误</translation>
    </message>
    <message>
        <source>OpenSearch Manager</source>
        <translation>搜索引擎管理器</translation>
    </message>
    <message>
        <source>&amp;Add</source>
        <translation>添加(&amp;A)</translation>
    </message>
    <message>
        <source>&amp;Delete</source>
        <translation>删除(&amp;D)</translation>
    </message>
    <message>
        <source>&amp;Restore Defaults</source>
        <translation>恢复默认(&amp;R)</translation>
    </message>
    <message>
        <source>&amp;Close</source>
        <translation>关闭(&amp;C)</translation>
    </message>
    <message>
        <source>Open File</source>
        <translation>打开文件</translation>
    </message>
    <message>
        <source>OpenSearch</source>
        <translation>OpenSearch</translation>
    </message>
    <message>
        <source>%1 is not a valid OpenSearch 1.1 description or is already on your list.</source>
        <translation>%1 不是有效的 OpenSearch 1.1 描述，或已在您的列表中。</translation>
    </message>
    <message>
        <source>You must have at least one search engine in here.</source>
        <translation>这里必须至少保留一个搜索引擎。</translation>
    </message>
</context>
<context>
    <name>OpenSearchEngineModel</name>
    <message>
        <source>&lt;strong&gt;Description:&lt;/strong&gt; %1</source>
        <translation>&lt;strong&gt;描述：&lt;/strong&gt;%1</translation>
    </message>
    <message>
        <source>&lt;strong&gt;Provides contextual suggestions&lt;/strong&gt;</source>
        <translation>&lt;strong&gt;提供上下文搜索建议&lt;/strong&gt;</translation>
    </message>
    <message>
        <source>Comma-separated list of keywords that may be entered in the location barfollowed by search terms to search with this engine</source>
        <translation>以逗号分隔的关键字列表，可在地址栏中输入关键字并后接搜索词，用此引擎搜索</translation>
    </message>
    <message>
        <source>Name</source>
        <translation>名称</translation>
    </message>
    <message>
        <source>Keywords</source>
        <translation>关键字</translation>
    </message>
</context>
<context>
    <name>OpenSearchManager</name>
    <message>
        <source>Add Search Engine</source>
        <translation>添加搜索引擎</translation>
    </message>
    <message>
        <source>Do you want to add the following engine to your list of search engines?&lt;br /&gt;&lt;br /&gt;Name: %1&lt;br /&gt;Searches on: %2</source>
        <translation>您要将以下搜索引擎添加到搜索引擎列表吗？&lt;br /&gt;&lt;br /&gt;名称：%1&lt;br /&gt;搜索站点：%2</translation>
    </message>
    <message>
        <source>&lt;br /&gt;Suggestions from: %1</source>
        <translation>&lt;br /&gt;搜索建议来自：%1</translation>
    </message>
</context>
<context>
    <name>OptionsDialog</name>
    <message>
        <source>Options</source>
        <translation>选项</translation>
    </message>
    <message>
        <source>OK</source>
        <translation>确定</translation>
    </message>
    <message>
        <source>Cancel</source>
        <translation>取消</translation>
    </message>
    <message>
        <source>Application</source>
        <translation>应用程序</translation>
    </message>
    <message>
        <source>Plug-ins</source>
        <translation>插件</translation>
    </message>
</context>
<context>
    <name>ParloMainWindow</name>
    <message>
        <source>File(&amp;F)</source>
        <translation>文件(&amp;F)</translation>
    </message>
    <message>
        <source>&amp;Logout</source>
        <translation>注销(&amp;L)</translation>
    </message>
    <message>
        <source>Change &amp;Password...</source>
        <translation>修改密码(&amp;P)...</translation>
    </message>
    <message>
        <source>Change Password</source>
        <translation>修改密码</translation>
    </message>
    <message>
        <source>The new password could not be kept for the next start. Type it in the log-in dialog then.</source>
        <translation>新密码未能保存，下次启动时请在登录对话框中输入新密码。</translation>
    </message>
    <message>
        <source>&amp;Options...</source>
        <translation>选项(&amp;O)...</translation>
    </message>
    <message>
        <source>Contacts(&amp;C)</source>
        <translation>联系人(&amp;C)</translation>
    </message>
    <message>
        <source>Actions(&amp;O)</source>
        <translation>操作(&amp;O)</translation>
    </message>
    <message>
        <source>E&amp;xit</source>
        <translation>退出(&amp;X)</translation>
    </message>
    <message>
        <source>Program error!</source>
        <translation>程序错误！</translation>
    </message>
    <message>
        <source>Program error, please report this situation to </source>
        <translation>程序出错，请将此情况报告给</translation>
    </message>
    <message>
        <source>, thanks!</source>
        <translation>，谢谢！</translation>
    </message>
    <message>
        <source>There are still %1 unread event(s). Do you really want to logout now?</source>
        <translation>还有 %1 个未读事件，确定现在注销吗？</translation>
    </message>
    <message>
        <source>&amp;Open Kavo</source>
        <translation>打开 Kavo(&amp;O)</translation>
    </message>
    <message>
        <source>Receive Next &amp;Event</source>
        <translation>接收下一个事件(&amp;E)</translation>
    </message>
    <message>
        <source>Consulting(&amp;A)</source>
        <translation>咨询(&amp;A)</translation>
    </message>
    <message>
        <source>&amp;Publish</source>
        <translation>发布建议(&amp;P)</translation>
    </message>
    <message>
        <source>&amp;CheckHis</source>
        <translation>查看历史(&amp;C)</translation>
    </message>
    <message>
        <source>Advice sent</source>
        <translation>建议已发送</translation>
    </message>
    <message>
        <source>Advice has been sent to all users and committed to server.</source>
        <translation>建议已发送给所有用户，并已提交到服务器。</translation>
    </message>
    <message>
        <source>Advice not sent</source>
        <translation>建议未发送</translation>
    </message>
    <message>
        <source>The connection to the server has ended: the advice was not sent.</source>
        <translation>与服务器的连接已断开，建议未发送。</translation>
    </message>
</context>
<context>
    <name>PasswordDialog</name>
    <message>
        <source>Authentication Required</source>
        <translation>需要身份验证</translation>
    </message>
    <message>
        <source>DUMMY ICON</source>
        <translation>图标</translation>
    </message>
    <message>
        <source>INTRO TEXT DUMMY</source>
        <translation>说明文字</translation>
    </message>
    <message>
        <source>Username:</source>
        <translation>用户名：</translation>
    </message>
    <message>
        <source>Password:</source>
        <translation>密码：</translation>
    </message>
</context>
<context>
    <name>PlainTextEditSearch</name>
    <message>
        <source>Not Found</source>
        <translation>未找到</translation>
    </message>
</context>
<context>
    <name>PluginOptionsWidget</name>
    <message>
        <source>Name:</source>
        <translation>名称：</translation>
    </message>
    <message>
        <source>Summary:</source>
        <translation>简介：</translation>
    </message>
    <message>
        <source>Author:</source>
        <translation>作者：</translation>
    </message>
    <message>
        <source>URL:</source>
        <translation>网址：</translation>
    </message>
    <message>
        <source>The following lists all of the available Parlo plugins on your computer. Click on the check box of each item to enable/disable a plugin.

Note that it does not take effect until Parlo is restarted.</source>
        <translation>下面列出了您计算机上所有可用的 Parlo 插件。单击各项的复选框即可启用/禁用插件。

注意：重新启动 Parlo 后才会生效。</translation>
    </message>
    <message>
        <source>Name</source>
        <translation>名称</translation>
    </message>
    <message>
        <source>Summary</source>
        <translation>简介</translation>
    </message>
    <message>
        <source>Details:</source>
        <translation>详细信息：</translation>
    </message>
</context>
<context>
    <name>ProxyDialog</name>
    <message>
        <source>Proxy Authentication</source>
        <translation>代理身份验证</translation>
    </message>
    <message>
        <source>ICON</source>
        <translation>图标</translation>
    </message>
    <message>
        <source>Connect to proxy</source>
        <translation>连接代理</translation>
    </message>
    <message>
        <source>Username:</source>
        <translation>用户名：</translation>
    </message>
    <message>
        <source>Password:</source>
        <translation>密码：</translation>
    </message>
</context>
<context>
    <name>QObject</name>
    <message>
        <source>Notice</source>
        <translation>通知</translation>
    </message>
    <message>
        <source>Publis time</source>
        <translation>发布时间</translation>
    </message>
    <message>
        <source>Title</source>
        <translation>标题</translation>
    </message>
    <message>
        <source>error</source>
        <translation>错误</translation>
    </message>
    <message>
        <source>Server disconnected!</source>
        <translation>服务器已断开！</translation>
    </message>
    <message>
        <source>No advice list!</source>
        <translation>没有建议记录！</translation>
    </message>
    <message>
        <source>The file is larger than %1 MiB.</source>
        <translation>文件大于 %1 MiB。</translation>
    </message>
    <message>
        <source>The file is not an XBEL version 1.0 file.</source>
        <translation>该文件不是 XBEL 1.0 版文件。</translation>
    </message>
    <message>
        <source>The bookmarks are nested more than %1 deep.</source>
        <translation>书签嵌套超过 %1 层。</translation>
    </message>
    <message>
        <source>Unknown title</source>
        <translation>未知标题</translation>
    </message>
</context>
<context>
    <name>QWebPage</name>
    <message>
        <source>Open Link</source>
        <comment>Open Link context menu item</comment>
        <translation>打开链接</translation>
    </message>
    <message>
        <source>Open in New Window</source>
        <comment>Open in New Window context menu item</comment>
        <translation>在新窗口中打开</translation>
    </message>
    <message>
        <source>Open Frame</source>
        <comment>Open Frame in New Window context menu item</comment>
        <translation>在新窗口中打开框架</translation>
    </message>
    <message>
        <source>Open in This Window</source>
        <comment>Open in This Window context menu item</comment>
        <translation>在此窗口中打开</translation>
    </message>
    <message>
        <source>Save Link...</source>
        <comment>Download Linked File context menu item</comment>
        <translation>链接另存为...</translation>
    </message>
    <message>
        <source>Copy Link</source>
        <comment>Copy Link context menu item</comment>
        <translation>复制链接</translation>
    </message>
    <message>
        <source>Open Image</source>
        <comment>Open Image in New Window context menu item</comment>
        <translation>打开图片</translation>
    </message>
    <message>
        <source>Save Image</source>
        <comment>Download Image context menu item</comment>
        <translation>保存图片</translation>
    </message>
    <message>
        <source>Copy Image</source>
        <comment>Copy Link context menu item</comment>
        <translation>复制图片</translation>
    </message>
    <message>
        <source>Copy Image Address</source>
        <comment>Copy Image Address menu item</comment>
        <translation>复制图片地址</translation>
    </message>
    <message>
        <source>Go Back</source>
        <comment>Back context menu item</comment>
        <translation>后退</translation>
    </message>
    <message>
        <source>Go Forward</source>
        <comment>Forward context menu item</comment>
        <translation>前进</translation>
    </message>
    <message>
        <source>Stop</source>
        <comment>Stop context menu item</comment>
        <translation>停止</translation>
    </message>
    <message>
        <source>Reload</source>
        <comment>Reload context menu item</comment>
        <translation>重新加载</translation>
    </message>
    <message>
        <source>Cut</source>
        <comment>Cut context menu item</comment>
        <translation>剪切</translation>
    </message>
    <message>
        <source>Copy</source>
        <comment>Copy context menu item</comment>
        <translation>复制</translation>
    </message>
    <message>
        <source>Paste</source>
        <comment>Paste context menu item</comment>
        <translation>粘贴</translation>
    </message>
    <message>
        <source>Select All</source>
        <comment>Select All context menu item</comment>
        <translation>全选</translation>
    </message>
    <message>
        <source>Inspect</source>
        <comment>Inspect Element context menu item</comment>
        <translation>检查元素</translation>
    </message>
    <message>
        <source>Search The Web</source>
        <comment>Search The Web context menu item</comment>
        <translation>在网上搜索</translation>
    </message>
    <message>
        <source>Direction</source>
        <comment>Writing direction context sub-menu item</comment>
        <translation>书写方向</translation>
    </message>
    <message>
        <source>Default</source>
        <comment>Default writing direction context menu item</comment>
        <translation>默认</translation>
    </message>
    <message>
        <source>Left to Right</source>
        <comment>Left to Right context menu item</comment>
        <translation>从左到右</translation>
    </message>
    <message>
        <source>Right to Left</source>
        <comment>Right to Left context menu item</comment>
        <translation>从右到左</translation>
    </message>
    <message>
        <source>Fonts</source>
        <comment>Font context sub-menu item</comment>
        <translation>字体</translation>
    </message>
    <message>
        <source>Bold</source>
        <comment>Bold context menu item</comment>
        <translation>粗体</translation>
    </message>
    <message>
        <source>Italic</source>
        <comment>Italic context menu item</comment>
        <translation>斜体</translation>
    </message>
    <message>
        <source>Underline</source>
        <comment>Underline context menu item</comment>
        <translation>下划线</translation>
    </message>
    <message>
        <source>Outline</source>
        <comment>Outline context menu item</comment>
        <translation>轮廓</translation>
    </message>
    <message>
        <source>Spelling</source>
        <comment>Spelling and Grammar context sub-menu item</comment>
        <translation>拼写</translation>
    </message>
    <message>
        <source>Show Spelling and Grammar</source>
        <comment>menu item title</comment>
        <translation>显示拼写和语法</translation>
    </message>
    <message>
        <source>Check Spelling</source>
        <comment>Check spelling context menu item</comment>
        <translation>检查拼写</translation>
    </message>
    <message>
        <source>Check Spelling While Typing</source>
        <comment>Check spelling while typing context menu item</comment>
        <translation>输入时检查拼写</translation>
    </message>
    <message>
        <source>Check Grammar With Spelling</source>
        <comment>Check grammar with spelling context menu item</comment>
        <translation>检查拼写和语法</translation>
    </message>
    <message>
        <source>No Guesses Found</source>
        <comment>No Guesses Found context menu item</comment>
        <translation>没有建议</translation>
    </message>
    <message>
        <source>Ignore</source>
        <comment>Ignore Spelling context menu item</comment>
        <translation>忽略</translation>
    </message>
    <message>
        <source>Ignore</source>
        <comment>Ignore Grammar context menu item</comment>
        <translation>忽略</translation>
    </message>
    <message>
        <source>Add To Dictionary</source>
        <comment>Learn Spelling context menu item</comment>
        <translation>添加到词典</translation>
    </message>
    <message>
        <source>Download Media</source>
        <comment>Download Media context menu item</comment>
        <translation>下载媒体</translation>
    </message>
    <message>
        <source>Copy Media Address</source>
        <comment>Copy Media Link to Clipboard</comment>
        <translation>复制媒体地址</translation>
    </message>
    <message>
        <source>Show Controls</source>
        <comment>Show Media Controls</comment>
        <translation>显示控件</translation>
    </message>
    <message>
        <source>Show Controls</source>
        <comment>Toggle Media Controls checkable context menu item</comment>
        <translation>显示控件</translation>
    </message>
    <message>
        <source>Looping</source>
        <comment>Toggle Media Loop Playback</comment>
        <translation>循环播放</translation>
    </message>
    <message>
        <source>Play/Pause</source>
        <comment>Toggle Play and Pause state</comment>
        <translation>播放/暂停</translation>
    </message>
    <message>
        <source>Play</source>
        <comment>Play</comment>
        <translation>播放</translation>
    </message>
    <message>
        <source>Mute</source>
        <comment>Media Mute context menu item</comment>
        <translation>静音</translation>
    </message>
    <message>
        <source>Toggle Fullscreen</source>
        <comment>Toggle Fullscreen Mode of Video context menu item</comment>
        <translation>切换全屏</translation>
    </message>
    <message>
        <source>Enter Fullscreen</source>
        <comment>Switch Video to Fullscreen context menu item</comment>
        <translation>进入全屏</translation>
    </message>
</context>
<context>
    <name>QuoteforgeMain</name>
    <message>
        <source>Program error!</source>
        <translation>程序出错！</translation>
    </message>
    <message>
        <source>Program error, please report this situation to </source>
        <translation>程序出错，请将此情况报告给 </translation>
    </message>
    <message>
        <source>, thanks!</source>
        <translation>，谢谢！</translation>
    </message>
    <message>
        <source>Running</source>
        <translation>运行中</translation>
    </message>
    <message>
        <source>Quoteforge is already running!</source>
        <translation>Quoteforge已经在运行中！</translation>
    </message>
</context>
<context>
    <name>RegisterDialog</name>
    <message>
        <source>&amp;Register</source>
        <translation>注册(&amp;R)</translation>
    </message>
    <message>
        <source>Cancel</source>
        <translation>取消</translation>
    </message>
    <message>
        <source>Register Account</source>
        <translation>注册账号</translation>
    </message>
    <message>
        <source>&amp;Username:</source>
        <translation>用户名(&amp;U)：</translation>
    </message>
    <message>
        <source>&amp;Password:</source>
        <translation>密码(&amp;P)：</translation>
    </message>
    <message>
        <source>&amp;Confirm password:</source>
        <translation>确认密码(&amp;C)：</translation>
    </message>
    <message>
        <source>User name is not allowed, please choose another one!</source>
        <translation>不允许使用该用户名，请换一个！</translation>
    </message>
    <message>
        <source>The two passwords you entered do not match</source>
        <translation>两次输入的密码不一致</translation>
    </message>
</context>
<context>
    <name>RosterGroupView</name>
    <message>
        <source>Re&amp;name</source>
        <translation>重命名(&amp;N)</translation>
    </message>
    <message>
        <source>&amp;Remove Group</source>
        <translation>删除分组(&amp;R)</translation>
    </message>
    <message>
        <source>Remove &amp;Group and Contacts</source>
        <translation>删除分组及其联系人(&amp;G)</translation>
    </message>
    <message>
        <source>Are you sure to disassociate ALL contacts from this group?</source>
        <translation>确定要将所有联系人移出该分组吗？</translation>
    </message>
    <message>
        <source>Are you sure to remove ALL contacts in this group from your roster?</source>
        <translation>确定要从好友列表中删除该分组的所有联系人吗？</translation>
    </message>
</context>
<context>
    <name>RosterOptionsWidget</name>
    <message>
        <source>Automatically &amp;open chat window on receiving new messages</source>
        <translation>收到新消息时自动打开聊天窗口(&amp;O)</translation>
    </message>
    <message>
        <source>&amp;Minimize chat window when automatically opened</source>
        <translation>自动打开时最小化聊天窗口(&amp;M)</translation>
    </message>
    <message>
        <source>&amp;Blink contact icon on receiving events from him/her</source>
        <translation>收到联系人的事件时闪烁其图标(&amp;B)</translation>
    </message>
    <message>
        <source>Play &amp;sound when a contact in my roster comes online</source>
        <translation>联系人上线时播放声音(&amp;S)</translation>
    </message>
    <message>
        <source>General</source>
        <translation>常规</translation>
    </message>
    <message>
        <source>Authorization requests:</source>
        <translation>授权请求：</translation>
    </message>
    <message>
        <source>Ask me</source>
        <translation>询问我</translation>
    </message>
    <message>
        <source>Accept automatically</source>
        <translation>自动接受</translation>
    </message>
    <message>
        <source>Deny automatically</source>
        <translation>自动拒绝</translation>
    </message>
</context>
<context>
    <name>RosterPane</name>
    <message>
        <source>My &amp;Status</source>
        <translation>我的状态(&amp;S)</translation>
    </message>
    <message>
        <source>Free for &amp;Chat</source>
        <translation>空闲(&amp;C)</translation>
    </message>
    <message>
        <source>&amp;Online</source>
        <translation>在线(&amp;O)</translation>
    </message>
    <message>
        <source>&amp;Away</source>
        <translation>离开(&amp;A)</translation>
    </message>
    <message>
        <source>E&amp;xtended Away</source>
        <translation>长时间离开(&amp;X)</translation>
    </message>
    <message>
        <source>Do not &amp;Disturb</source>
        <translation>请勿打扰(&amp;D)</translation>
    </message>
    <message>
        <source>Personal &amp;Settings...</source>
        <translation>个人设置(&amp;S)...</translation>
    </message>
    <message>
        <source>Free for Chat</source>
        <translation>空闲</translation>
    </message>
    <message>
        <source>Away</source>
        <translation>离开</translation>
    </message>
    <message>
        <source>Extended Away</source>
        <translation>长时间离开</translation>
    </message>
    <message>
        <source>Do not Disturb</source>
        <translation>请勿打扰</translation>
    </message>
    <message>
        <source>Online</source>
        <translation>在线</translation>
    </message>
    <message>
        <source>Find out who is currently online</source>
        <translation>查看当前在线的联系人</translation>
    </message>
</context>
<context>
    <name>RosterPlugin</name>
    <message>
        <source>My Roster</source>
        <translation>我的好友</translation>
    </message>
    <message>
        <source>Unfiled</source>
        <translation>未分组</translation>
    </message>
    <message>
        <source>Subscription: %1</source>
        <translation>订阅：%1</translation>
    </message>
    <message>
        <source>Groups: %1</source>
        <translation>分组：%1</translation>
    </message>
    <message>
        <source>blank</source>
        <translation>空</translation>
    </message>
    <message>
        <source>Last Status @ %1</source>
        <translation>最后状态 @ %1</translation>
    </message>
    <message>
        <source>Roster Management</source>
        <translation>好友管理</translation>
    </message>
    <message>
        <source>Manages your contact list, and allows you to send and receive chat messages.</source>
        <translation>管理您的好友列表，并可收发聊天消息。</translation>
    </message>
    <message>
        <source>Offline</source>
        <translation>离线</translation>
    </message>
    <message>
        <source>Not in list</source>
        <translation>陌生人</translation>
    </message>
    <message>
        <source>Receive &amp;Next Event</source>
        <translation>接收下一事件(&amp;N)</translation>
    </message>
    <message>
        <source>Check His Advice</source>
        <translation>查看他的投资建议</translation>
    </message>
    <message>
        <source>Open &amp;Chat Window</source>
        <translation>打开聊天窗口(&amp;C)</translation>
    </message>
    <message>
        <source>Re&amp;name</source>
        <translation>重命名(&amp;N)</translation>
    </message>
    <message>
        <source>&amp;Remove</source>
        <translation>删除(&amp;R)</translation>
    </message>
    <message>
        <source>&amp;Edit Groups...</source>
        <translation>编辑分组(&amp;E)...</translation>
    </message>
    <message>
        <source>&amp;Add to Roster...</source>
        <translation>加为好友(&amp;A)...</translation>
    </message>
    <message>
        <source>&amp;Log On</source>
        <translation>登录(&amp;L)</translation>
    </message>
    <message>
        <source>Log &amp;Off</source>
        <translation>注销(&amp;O)</translation>
    </message>
    <message>
        <source>&amp;Authorization</source>
        <translation>授权(&amp;A)</translation>
    </message>
    <message>
        <source>Send Authorization &amp;Request</source>
        <translation>发送授权请求(&amp;R)</translation>
    </message>
    <message>
        <source>&amp;Grant Authorization to</source>
        <translation>授予授权(&amp;G)</translation>
    </message>
    <message>
        <source>&amp;Remove Authorization from</source>
        <translation>取消授权(&amp;R)</translation>
    </message>
    <message>
        <source>Are you sure to remove authorization from &lt;b&gt;%1&lt;/b&gt;?</source>
        <translation>确定要取消对 &lt;b&gt;%1&lt;/b&gt; 的授权吗？</translation>
    </message>
    <message>
        <source>System</source>
        <translation>系统</translation>
    </message>
    <message>
        <source>Are you sure to remove &lt;b&gt;%1&lt;/b&gt; from your roster?</source>
        <translation>确定要将 &lt;b&gt;%1&lt;/b&gt; 从好友列表中删除吗？</translation>
    </message>
    <message>
        <source>Online</source>
        <translation>在线</translation>
    </message>
    <message>
        <source>&amp;Nickname</source>
        <translation>昵称(&amp;N)</translation>
    </message>
    <message>
        <source>&amp;Account (JID)</source>
        <translation>帐号 (JID)(&amp;A)</translation>
    </message>
    <message>
        <source>&amp;View Contacts by</source>
        <translation>好友显示方式(&amp;V)</translation>
    </message>
    <message>
        <source>&amp;Groups</source>
        <translation>分组(&amp;G)</translation>
    </message>
    <message>
        <source>&amp;Online/Offline</source>
        <translation>在线/离线(&amp;O)</translation>
    </message>
    <message>
        <source>&amp;Domain</source>
        <translation>域(&amp;D)</translation>
    </message>
    <message>
        <source>Group O&amp;ffline Contacts</source>
        <translation>离线好友单独分组(&amp;F)</translation>
    </message>
    <message>
        <source>&amp;Roster View Mode</source>
        <translation>好友列表视图(&amp;R)</translation>
    </message>
    <message>
        <source>Send Message to...</source>
        <translation>发送消息给...</translation>
    </message>
    <message>
        <source>Groups of %1</source>
        <translation>%1 的分组</translation>
    </message>
</context>
<context>
    <name>SearchBanner</name>
    <message>
        <source>Highlight All</source>
        <translation>全部高亮</translation>
    </message>
    <message>
        <source>Done</source>
        <translation>完成</translation>
    </message>
</context>
<context>
    <name>SearchLineEdit</name>
    <message>
        <source>Search</source>
        <translation>搜索</translation>
    </message>
</context>
<context>
    <name>SelectContactDialog</name>
    <message>
        <source>My &amp;Roster</source>
        <translation>我的好友(&amp;R)</translation>
    </message>
    <message>
        <source>Select Contacts</source>
        <translation>选择好友</translation>
    </message>
    <message>
        <source>OK</source>
        <translation>确定</translation>
    </message>
    <message>
        <source>Cancel</source>
        <translation>取消</translation>
    </message>
    <message>
        <source>Please select one or more contacts and/or groups. (use Ctrl or Shift key to select multiple).</source>
        <translation>请选择一个或多个好友和/或分组。（按住 Ctrl 或 Shift 键可多选。）</translation>
    </message>
    <message>
        <source>Please select one contact below.</source>
        <translation>请在下面选择一个好友。</translation>
    </message>
</context>
<context>
    <name>Settings</name>
    <message>
        <source>Preferences</source>
        <translation>首选项</translation>
    </message>
    <message>
        <source>General</source>
        <translation>常规</translation>
    </message>
    <message>
        <source>On startup:</source>
        <translation>启动时:</translation>
    </message>
    <message>
        <source>Show my home page</source>
        <translation>显示我的主页</translation>
    </message>
    <message>
        <source>Show a blank page</source>
        <translation>显示空白页</translation>
    </message>
    <message>
        <source>Restore windows and tabs from last time</source>
        <translation>恢复上次的窗口和标签页</translation>
    </message>
    <message>
        <source>Home Page:</source>
        <translation>主页:</translation>
    </message>
    <message>
        <source>Set to current page</source>
        <translation>设为当前页</translation>
    </message>
    <message>
        <source>Remove history items:</source>
        <translation>删除历史记录:</translation>
    </message>
    <message>
        <source>After one day</source>
        <translation>一天后</translation>
    </message>
    <message>
        <source>After one week</source>
        <translation>一周后</translation>
    </message>
    <message>
        <source>After two weeks</source>
        <translation>两周后</translation>
    </message>
    <message>
        <source>After one month</source>
        <translation>一个月后</translation>
    </message>
    <message>
        <source>After one year</source>
        <translation>一年后</translation>
    </message>
    <message>
        <source>Manually</source>
        <translation>手动</translation>
    </message>
    <message>
        <source>On application exit</source>
        <translation>退出程序时</translation>
    </message>
    <message>
        <source>Use the default search engine as fallback when the URL given by the user is invalid</source>
        <translation>用户输入的网址无效时使用默认搜索引擎</translation>
    </message>
    <message>
        <source>Enable access keys</source>
        <translation>启用访问键</translation>
    </message>
    <message>
        <source>Downloads</source>
        <translation>下载</translation>
    </message>
    <message>
        <source>Ask for a destination each time</source>
        <translation>每次询问保存位置</translation>
    </message>
    <message>
        <source>Use this destination:</source>
        <translation>使用此位置:</translation>
    </message>
    <message>
        <source>Choose Directory...</source>
        <translation>选择文件夹...</translation>
    </message>
    <message>
        <source>Use this external download program:</source>
        <translation>使用此外部下载程序:</translation>
    </message>
    <message>
        <source>Choose Program...</source>
        <translation>选择程序...</translation>
    </message>
    <message>
        <source>Appearance</source>
        <translation>外观</translation>
    </message>
    <message>
        <source>Standard font:</source>
        <translation>标准字体:</translation>
    </message>
    <message>
        <source>Select...</source>
        <translation>选择...</translation>
    </message>
    <message>
        <source>Fixed-width font:</source>
        <translation>等宽字体:</translation>
    </message>
    <message>
        <source>Preferred languages for viewing webpages in:</source>
        <translation>浏览网页的首选语言:</translation>
    </message>
    <message>
        <source>Minimum Font size:</source>
        <translation>最小字号:</translation>
    </message>
    <message>
        <source>Privacy</source>
        <translation>隐私</translation>
    </message>
    <message>
        <source>Web Content</source>
        <translation>网页内容</translation>
    </message>
    <message>
        <source>Block Popup Windows</source>
        <translation>阻止弹出窗口</translation>
    </message>
    <message>
        <source>Enable Plugins</source>
        <translation>启用插件</translation>
    </message>
    <message>
        <source>If you enable this option, no flash objects will be loaded by default. Instead, each will be replaced by a button, allowing you to control which objects to load, and which not. </source>
        <translation>启用此选项后，默认不加载任何 Flash 对象，而是以按钮代替，由您决定加载哪些对象。</translation>
    </message>
    <message>
        <source>Use ClickToFlash on flash plugins</source>
        <translation>对 Flash 插件使用点击加载</translation>
    </message>
    <message>
        <source>Enable Javascript</source>
        <translation>启用 JavaScript</translation>
    </message>
    <message>
        <source>View Images</source>
        <translation>显示图片</translation>
    </message>
    <message>
        <source>Persistent Data Storage</source>
        <translation>持久数据存储</translation>
    </message>
    <message>
        <source>Cookies</source>
        <translation>Cookie</translation>
    </message>
    <message>
        <source>Accept Cookies:</source>
        <translation>接受 Cookie:</translation>
    </message>
    <message>
        <source>Always</source>
        <translation>总是</translation>
    </message>
    <message>
        <source>Never</source>
        <translation>从不</translation>
    </message>
    <message>
        <source>Only from sites you navigate to</source>
        <translation>仅来自访问的网站</translation>
    </message>
    <message>
        <source>Exceptions...</source>
        <translation>例外...</translation>
    </message>
    <message>
        <source>Keep Cookies Until:</source>
        <translation>保留 Cookie 直到:</translation>
    </message>
    <message>
        <source>They expire</source>
        <translation>过期</translation>
    </message>
    <message>
        <source>I exit the application</source>
        <translation>退出程序</translation>
    </message>
    <message>
        <source>At most 90 days</source>
        <translation>最多 90 天</translation>
    </message>
    <message>
        <source>Cookies...</source>
        <translation>Cookie...</translation>
    </message>
    <message>
        <source>A cookie session ends:</source>
        <translation>Cookie 会话结束于:</translation>
    </message>
    <message>
        <source>When I exit the application</source>
        <translation>退出程序时</translation>
    </message>
    <message>
        <source>1 day</source>
        <translation>1 天</translation>
    </message>
    <message>
        <source>2 days</source>
        <translation>2 天</translation>
    </message>
    <message>
        <source>3 days</source>
        <translation>3 天</translation>
    </message>
    <message>
        <source>7 days</source>
        <translation>7 天</translation>
    </message>
    <message>
        <source>30 days</source>
        <translation>30 天</translation>
    </message>
    <message>
        <source>Filter Tracking Cookies</source>
        <translation>过滤跟踪 Cookie</translation>
    </message>
    <message>
        <source>Tabs</source>
        <translation>标签页</translation>
    </message>
    <message>
        <source>Select tabs and windows as they are created</source>
        <translation>新建时切换到标签页和窗口</translation>
    </message>
    <message>
        <source>Confirm when closing multiple tabs or windows</source>
        <translation>关闭多个标签页或窗口时确认</translation>
    </message>
    <message>
        <source>Show only one close button instead of one for each tab</source>
        <translation>只显示一个关闭按钮，而不是每个标签页一个</translation>
    </message>
    <message>
        <source>Quit the application when last tab is closed</source>
        <translation>关闭最后一个标签页时退出程序</translation>
    </message>
    <message>
        <source>Opening links</source>
        <translation>打开链接</translation>
    </message>
    <message>
        <source>Open links from applications:</source>
        <translation>来自其他程序的链接:</translation>
    </message>
    <message>
        <source>In a new window</source>
        <translation>在新窗口中</translation>
    </message>
    <message>
        <source>In a new selected tab in the current window</source>
        <translation>在当前窗口的新标签页中并切换过去</translation>
    </message>
    <message>
        <source>In a new tab in the current window</source>
        <translation>在当前窗口的新标签页中</translation>
    </message>
    <message>
        <source>In the current tab</source>
        <translation>在当前标签页中</translation>
    </message>
    <message>
        <source>Links that want to open in a new window:</source>
        <translation>要求在新窗口打开的链接:</translation>
    </message>
    <message>
        <source>Proxy</source>
        <translation>代理</translation>
    </message>
    <message>
        <source>Use proxy server</source>
        <translation>使用代理服务器</translation>
    </message>
    <message>
        <source>Type:</source>
        <translation>类型:</translation>
    </message>
    <message>
        <source>Socks5</source>
        <translation>Socks5</translation>
    </message>
    <message>
        <source>Http (Secure)</source>
        <translation>Http (安全)</translation>
    </message>
    <message>
        <source>Http (Transparent)</source>
        <translation>Http (透明)</translation>
    </message>
    <message>
        <source>Host name:</source>
        <translation>主机名:</translation>
    </message>
    <message>
        <source>Port:</source>
        <translation>端口:</translation>
    </message>
    <message>
        <source>User Name:</source>
        <translation>用户名:</translation>
    </message>
    <message>
        <source>Password:</source>
        <translation>密码:</translation>
    </message>
    <message>
        <source>AutoFill</source>
        <translation>自动填写</translation>
    </message>
    <message>
        <source>AutoFill web forms:</source>
        <translation>自动填写网页表单:</translation>
    </message>
    <message>
        <source>User names and passwords</source>
        <translation>用户名和密码</translation>
    </message>
    <message>
        <source>Edit...</source>
        <translation>编辑...</translation>
    </message>
    <message>
        <source>Advanced</source>
        <translation>高级</translation>
    </message>
    <message>
        <source>Style Sheet:</source>
        <translation>样式表:</translation>
    </message>
    <message>
        <source>Browse...</source>
        <translation>浏览...</translation>
    </message>
    <message>
        <source>Enable network cache</source>
        <translation>启用网络缓存</translation>
    </message>
    <message>
        <source>Maximum Size:</source>
        <translation>最大容量:</translation>
    </message>
    <message>
        <source> MB</source>
        <translation> MB</translation>
    </message>
</context>
<context>
    <name>SettingsDialog</name>
    <message>
        <source>Restart required</source>
        <translation>需要重新启动</translation>
    </message>
    <message>
        <source>The network cache configuration has changed. So that it can be taken into account, the browser has to be restarted.</source>
        <translation>网络缓存设置已更改。浏览器需要重新启动才能生效。</translation>
    </message>
    <message>
        <source>Choose Directory</source>
        <translation>选择文件夹</translation>
    </message>
    <message>
        <source>Choose Program</source>
        <translation>选择程序</translation>
    </message>
    <message>
        <source>Choose CSS File</source>
        <translation>选择 CSS 文件</translation>
    </message>
</context>
<context>
    <name>SourceViewer</name>
    <message>
        <source>Loading...</source>
        <translation>正在加载...</translation>
    </message>
    <message>
        <source>&amp;Edit</source>
        <translation>编辑(&amp;E)</translation>
    </message>
    <message>
        <source>&amp;Find</source>
        <translation>查找(&amp;F)</translation>
    </message>
    <message>
        <source>Source of Page %1</source>
        <translation>页面源代码 %1</translation>
    </message>
</context>
<context>
    <name>SystemMsgDialog</name>
    <message>
        <source>System Message</source>
        <translation>系统消息</translation>
    </message>
    <message>
        <source>From:</source>
        <translation>来自：</translation>
    </message>
    <message>
        <source>Close</source>
        <translation>关闭</translation>
    </message>
    <message>
        <source>&amp;Deny</source>
        <translation>拒绝(&amp;D)</translation>
    </message>
    <message>
        <source>&amp;Add/Auth</source>
        <translation>添加/授权(&amp;A)</translation>
    </message>
    <message>
        <source>&lt;b&gt;%1&lt;/b&gt; wants to subscribe to your presence. Click the button labelled &quot;&lt;b&gt;Add/Auth&lt;/b&gt;&quot; to authorize the subscription.</source>
        <translation>&lt;b&gt;%1&lt;/b&gt; 请求订阅您的在线状态。点击“&lt;b&gt;添加/授权&lt;/b&gt;”按钮即可授权。</translation>
    </message>
    <message>
        <source>You are now authorized!</source>
        <translation>您已获得授权！</translation>
    </message>
    <message>
        <source>Your authorization has been removed!</source>
        <translation>您的授权已被取消！</translation>
    </message>
</context>
<context>
    <name>TabAnchorButton</name>
    <message>
        <source>Anchor Tab</source>
        <translation>锚定标签页</translation>
    </message>
</context>
<context>
    <name>TabBar</name>
    <message>
        <source>Hide Tab Bar</source>
        <translation>隐藏标签栏</translation>
    </message>
    <message>
        <source>Show Tab Bar</source>
        <translation>显示标签栏</translation>
    </message>
    <message>
        <source>Duplicate Tab</source>
        <translation>复制标签页</translation>
    </message>
    <message>
        <source>&amp;Close Tab</source>
        <translation>关闭标签页(&amp;C)</translation>
    </message>
    <message>
        <source>Close &amp;Other Tabs</source>
        <translation>关闭其他标签页(&amp;O)</translation>
    </message>
    <message>
        <source>Reload Tab</source>
        <translation>刷新标签页</translation>
    </message>
    <message>
        <source>Reload All Tabs</source>
        <translation>刷新全部标签页</translation>
    </message>
</context>
<context>
    <name>TabWidget</name>
    <message>
        <source>New &amp;Tab</source>
        <translation>新建标签页(&amp;T)</translation>
    </message>
    <message>
        <source>&amp;Close Tab</source>
        <translation>关闭标签页(&amp;C)</translation>
    </message>
    <message>
        <source>Bookmark All Tabs</source>
        <translation>将全部标签页添加为书签</translation>
    </message>
    <message>
        <source>Show Next Tab</source>
        <translation>显示下一个标签页</translation>
    </message>
    <message>
        <source>Ctrl-]</source>
        <translation>Ctrl-]</translation>
    </message>
    <message>
        <source>Show Previous Tab</source>
        <translation>显示上一个标签页</translation>
    </message>
    <message>
        <source>Ctrl-[</source>
        <translation>Ctrl-[</translation>
    </message>
    <message>
        <source>Recently Closed Tabs</source>
        <translation>最近关闭的标签页</translation>
    </message>
    <message>
        <source>Untitled</source>
        <translation>无标题</translation>
    </message>
    <message>
        <source>Do you really want to close this page?</source>
        <translation>确实要关闭此页面吗？</translation>
    </message>
    <message>
        <source>You have modified this page and when closing it you would lose the modification.
Do you really want to close this page?
</source>
        <translation>您已修改此页面，关闭后修改将丢失。
确实要关闭此页面吗？
</translation>
    </message>
    <message>
        <source>Loading...</source>
        <translation>正在加载...</translation>
    </message>
    <message>
        <source>Loading %1% (%2 %3)...</source>
        <translation>正在加载 %1% (%2 %3)...</translation>
    </message>
    <message>
        <source>Finished loading</source>
        <translation>加载完成</translation>
    </message>
    <message>
        <source>Failed to load</source>
        <translation>加载失败</translation>
    </message>
    <message>
        <source>Saved Tabs</source>
        <translation>保存的标签页</translation>
    </message>
</context>
<context>
    <name>ToolbarSearch</name>
    <message>
        <source>Suggestions</source>
        <translation>搜索建议</translation>
    </message>
    <message>
        <source>No Recent Searches</source>
        <translation>没有最近的搜索</translation>
    </message>
    <message>
        <source>Recent Searches</source>
        <translation>最近的搜索</translation>
    </message>
    <message>
        <source>Add &apos;%1&apos;</source>
        <translation>添加“%1”</translation>
    </message>
    <message>
        <source>Clear Recent Searches</source>
        <translation>清除最近的搜索</translation>
    </message>
</context>
<context>
    <name>UserAgentListReader</name>
    <message>
        <source>The user agent of &quot;%1&quot; is not printable ASCII of at most %2 characters.</source>
        <translation>“%1”的用户代理不是最多 %2 个字符的可打印 ASCII 文本。</translation>
    </message>
</context>
<context>
    <name>UserAgentMenu</name>
    <message>
        <source>Default</source>
        <translation>默认</translation>
    </message>
    <message>
        <source>Other...</source>
        <translation>其他...</translation>
    </message>
    <message>
        <source>Custom user agent</source>
        <translation>自定义用户代理</translation>
    </message>
    <message>
        <source>User agent:</source>
        <translation>用户代理：</translation>
    </message>
    <message>
        <source>A user agent can hold only printable ASCII characters, at most %1 of them.</source>
        <translation>用户代理只能包含可打印的 ASCII 字符，最多 %1 个。</translation>
    </message>
</context>
<context>
    <name>VSStartTimeInputDiag</name>
    <message>
        <source>Start Time</source>
        <translation>起始时间</translation>
    </message>
</context>
<context>
    <name>WebPage</name>
    <message>
        <source>Resending POST request</source>
        <translation>重新发送 POST 请求</translation>
    </message>
    <message>
        <source>In order to display the site, the request along with all the data must be sent once again, which may lead to some unexpected behaviour of the site e.g. the same action might be performed once again. Do you want to continue anyway?</source>
        <translation>要显示该网站，必须再次发送请求及其全部数据，这可能导致网站出现意外的行为，例如同一操作可能再执行一次。是否仍要继续？</translation>
    </message>
    <message>
        <source>Error loading page: %1</source>
        <translation>加载页面出错：%1</translation>
    </message>
    <message>
        <source>When connecting to: %1.</source>
        <translation>连接到：%1 时。</translation>
    </message>
    <message>
        <source>Check the address for errors such as &lt;b&gt;ww&lt;/b&gt;.%1 instead of &lt;b&gt;www&lt;/b&gt;.%1</source>
        <translation>请检查地址是否有误，例如把 &lt;b&gt;www&lt;/b&gt;.%1 写成了 &lt;b&gt;ww&lt;/b&gt;.%1</translation>
    </message>
    <message>
        <source>If the address is correct, try checking the network connection.</source>
        <translation>如果地址正确，请检查网络连接。</translation>
    </message>
    <message>
        <source>If your computer or network is protected by a firewall or proxy, make sure that the browser is permitted to access the network.</source>
        <translation>如果您的计算机或网络受防火墙或代理保护，请确认浏览器已获准访问网络。</translation>
    </message>
</context>
<context>
    <name>WebView</name>
    <message>
        <source>Loading...</source>
        <translation>正在加载...</translation>
    </message>
    <message>
        <source>Open in New &amp;Tab</source>
        <translation>在新标签页中打开(&amp;T)</translation>
    </message>
    <message>
        <source>Save Lin&amp;k</source>
        <translation>保存链接(&amp;K)</translation>
    </message>
    <message>
        <source>&amp;Bookmark This Link</source>
        <translation>将此链接加入书签(&amp;B)</translation>
    </message>
    <message>
        <source>&amp;Copy Link Location</source>
        <translation>复制链接地址(&amp;C)</translation>
    </message>
    <message>
        <source>Open Image in New &amp;Tab</source>
        <translation>在新标签页中打开图片(&amp;T)</translation>
    </message>
    <message>
        <source>&amp;Save Image</source>
        <translation>保存图片(&amp;S)</translation>
    </message>
    <message>
        <source>&amp;Copy Image</source>
        <translation>复制图片(&amp;C)</translation>
    </message>
    <message>
        <source>C&amp;opy Image Location</source>
        <translation>复制图片地址(&amp;O)</translation>
    </message>
    <message>
        <source>Block Image</source>
        <translation>屏蔽图片</translation>
    </message>
    <message>
        <source>Search with...</source>
        <translation>使用...搜索</translation>
    </message>
    <message>
        <source>Add to the toolbar search</source>
        <translation>添加到工具栏搜索</translation>
    </message>
    <message>
        <source>Method not supported</source>
        <translation>不支持的方法</translation>
    </message>
    <message>
        <source>%1 method is not supported.</source>
        <translation>不支持 %1 方法。</translation>
    </message>
    <message>
        <source>Search engine</source>
        <translation>搜索引擎</translation>
    </message>
    <message>
        <source>Only a form that searches on an http or https address can become a search engine.</source>
        <translation>只有在 http 或 https 地址上搜索的表单才能成为搜索引擎。</translation>
    </message>
    <message>
        <source>Choose the desired search engine</source>
        <translation>选择所需的搜索引擎</translation>
    </message>
    <message>
        <source>Engine name</source>
        <translation>引擎名称</translation>
    </message>
    <message>
        <source>Type in a name for the engine</source>
        <translation>输入引擎的名称</translation>
    </message>
    <message>
        <source>Searches on: %1</source>
        <translation>搜索站点：%1</translation>
    </message>
</context>
<context>
    <name>WebViewSearch</name>
    <message>
        <source>Not Found</source>
        <translation>未找到</translation>
    </message>
</context>
<context>
    <name>WizardDialog</name>
    <message>
        <source>Next &gt;</source>
        <translation>下一步 &gt;</translation>
    </message>
    <message>
        <source>&lt; &amp;Back</source>
        <translation>&lt; 上一步(&amp;B)</translation>
    </message>
    <message>
        <source>&amp;Finish</source>
        <translation>完成(&amp;F)</translation>
    </message>
    <message>
        <source>Cancel</source>
        <translation>取消</translation>
    </message>
</context>
<context>
    <name>dvlink_trader</name>
    <message>
        <source>Stock Trader</source>
        <translation>股票交易</translation>
    </message>
    <message>
        <source>Positions</source>
        <translation>持仓</translation>
    </message>
    <message>
        <source>Code</source>
        <translation>代码</translation>
    </message>
    <message>
        <source>Name</source>
        <translation>名称</translation>
    </message>
    <message>
        <source>Amount</source>
        <translation>数量</translation>
    </message>
    <message>
        <source>Sellable</source>
        <translation>可卖数量</translation>
    </message>
    <message>
        <source>Cost</source>
        <translation>成本价</translation>
    </message>
    <message>
        <source>Value</source>
        <translation>市值</translation>
    </message>
    <message>
        <source>Today&apos;s orders</source>
        <translation>当日委托</translation>
    </message>
    <message>
        <source>Contract</source>
        <translation>合同号</translation>
    </message>
    <message>
        <source>Side</source>
        <translation>买卖</translation>
    </message>
    <message>
        <source>Price</source>
        <translation>委托价格</translation>
    </message>
    <message>
        <source>Filled</source>
        <translation>成交数量</translation>
    </message>
    <message>
        <source>Fill price</source>
        <translation>成交价格</translation>
    </message>
    <message>
        <source>State</source>
        <translation>状态</translation>
    </message>
    <message>
        <source>Buy</source>
        <translation>买入</translation>
    </message>
    <message>
        <source>Sell</source>
        <translation>卖出</translation>
    </message>
    <message>
        <source>Cancel Order</source>
        <translation>撤单</translation>
    </message>
    <message>
        <source>Refresh</source>
        <translation>刷新</translation>
    </message>
    <message>
        <source>Logging in...</source>
        <translation>正在登录……</translation>
    </message>
    <message>
        <source>Login</source>
        <translation>登录</translation>
    </message>
    <message>
        <source>Funds</source>
        <translation>资金</translation>
    </message>
    <message>
        <source>Balance %1  Available %2  Market value %3</source>
        <translation>资金余额 %1  可用资金 %2  参考市值 %3</translation>
    </message>
    <message>
        <source>Orders</source>
        <translation>委托</translation>
    </message>
    <message>
        <source>Enter a code.</source>
        <translation>请输入证券代码。</translation>
    </message>
    <message>
        <source>Sending the order...</source>
        <translation>正在委托……</translation>
    </message>
    <message>
        <source>Cancelling...</source>
        <translation>正在撤单……</translation>
    </message>
    <message>
        <source>No broker server in dvlink_trader.ini.</source>
        <translation>dvlink_trader.ini 中没有券商服务器。</translation>
    </message>
    <message>
        <source>Stocks</source>
        <translation>股票</translation>
    </message>
    <message>
        <source>Futures</source>
        <translation>期货</translation>
    </message>
    <message>
        <source>No futures front in dvlink_trader.ini.</source>
        <translation>dvlink_trader.ini 中没有期货前置。</translation>
    </message>
    <message>
        <source>Open</source>
        <translation>开仓</translation>
    </message>
    <message>
        <source>Close</source>
        <translation>平仓</translation>
    </message>
    <message>
        <source>Close today</source>
        <translation>平今</translation>
    </message>
    <message>
        <source>All traded</source>
        <translation>全部成交</translation>
    </message>
    <message>
        <source>Queueing</source>
        <translation>未成交</translation>
    </message>
    <message>
        <source>Cancelled</source>
        <translation>已撤单</translation>
    </message>
    <message>
        <source>Long</source>
        <translation>多头</translation>
    </message>
    <message>
        <source>Short</source>
        <translation>空头</translation>
    </message>
    <message>
        <source>Order No.</source>
        <translation>委托编号</translation>
    </message>
    <message>
        <source>Instrument</source>
        <translation>合约</translation>
    </message>
    <message>
        <source>Offset</source>
        <translation>开平</translation>
    </message>
    <message>
        <source>Volume</source>
        <translation>手数</translation>
    </message>
    <message>
        <source>Traded</source>
        <translation>成交手数</translation>
    </message>
    <message>
        <source>Time</source>
        <translation>时间</translation>
    </message>
    <message>
        <source>Trades</source>
        <translation>成交</translation>
    </message>
    <message>
        <source>Trade No.</source>
        <translation>成交编号</translation>
    </message>
    <message>
        <source>Trade price</source>
        <translation>成交价格</translation>
    </message>
    <message>
        <source>Position</source>
        <translation>持仓量</translation>
    </message>
    <message>
        <source>Today</source>
        <translation>今仓</translation>
    </message>
    <message>
        <source>Position cost</source>
        <translation>持仓成本</translation>
    </message>
    <message>
        <source>Margin</source>
        <translation>保证金</translation>
    </message>
    <message>
        <source>Futures Trader</source>
        <translation>期货交易</translation>
    </message>
    <message>
        <source>Balance %1  Available %2  Margin %3</source>
        <translation>动态权益 %1  可用资金 %2  占用保证金 %3</translation>
    </message>
    <message>
        <source>Enter an instrument.</source>
        <translation>请输入合约代码。</translation>
    </message>
    <message>
        <source>Cancel the order %1?</source>
        <translation>撤销委托 %1？</translation>
    </message>
    <message>
        <source>The broker refused the request.</source>
        <translation>经纪商拒绝了该请求。</translation>
    </message>
    <message>
        <source>The Drovane terminal is not running. Start Drovane first.</source>
        <translation>Drovane 终端没有运行，请先启动 Drovane。</translation>
    </message>
    <message>
        <source>Enter the account number.</source>
        <translation>请输入账号。</translation>
    </message>
    <message>
        <source>the account is unknown or its password is wrong.</source>
        <translation>账号不存在或通讯密码错误！</translation>
    </message>
    <message>
        <source>Account %1: %2</source>
        <translation>账号 %1：%2</translation>
    </message>
    <message>
        <source>Drovane has ended: these figures are no longer updated.</source>
        <translation>Drovane 已退出：以下数据不再更新。</translation>
    </message>
    <message>
        <source>Drovane has ended</source>
        <translation>Drovane 已退出</translation>
    </message>
    <message>
        <source>The Drovane terminal has ended. Its accounts and quotes are no longer shown live; the trader closes.</source>
        <translation>Drovane 终端已退出，账户与行情不再实时显示，交易程序将关闭。</translation>
    </message>
</context>
<context>
    <name>sheethost::SheetHostWindow</name>
    <message>
        <source>checksum</source>
        <translation>校验和</translation>
    </message>
    <message>
        <source>reserved field</source>
        <translation>保留字段</translation>
    </message>
    <message>
        <source>sheet count</source>
        <translation>工作表数</translation>
    </message>
    <message>
        <source>a cell outside its sheet</source>
        <translation>超出工作表的单元格</translation>
    </message>
    <message>
        <source>cells out of order</source>
        <translation>单元格次序错乱</translation>
    </message>
    <message>
        <source>a true/false cell</source>
        <translation>逻辑值单元格</translation>
    </message>
    <message>
        <source>a number cell</source>
        <translation>数字单元格</translation>
    </message>
    <message>
        <source>a text cell</source>
        <translation>文本单元格</translation>
    </message>
    <message>
        <source>an error cell</source>
        <translation>错误值单元格</translation>
    </message>
    <message>
        <source>a cell&apos;s kind</source>
        <translation>单元格类型</translation>
    </message>
    <message>
        <source>bytes after the last sheet</source>
        <translation>最后一个工作表之后的多余字节</translation>
    </message>
    <message>
        <source>type</source>
        <translation>类型</translation>
    </message>
    <message>
        <source>name</source>
        <translation>名称</translation>
    </message>
    <message>
        <source>cell count</source>
        <translation>单元格数</translation>
    </message>
    <message>
        <source>the workbook file is damaged (the %1 of sheet %2)</source>
        <translation>工作簿文件已损坏（第 %2 个工作表的%1）</translation>
    </message>
    <message>
        <source>the workbook file is damaged (%1)</source>
        <translation>工作簿文件已损坏（%1）</translation>
    </message>
    <message>
        <source>the workbook file is damaged</source>
        <translation>工作簿文件已损坏</translation>
    </message>
    <message>
        <source>it is not a workbook file</source>
        <translation>不是工作簿文件</translation>
    </message>
    <message>
        <source>the workbook file is cut short</source>
        <translation>工作簿文件不完整</translation>
    </message>
    <message>
        <source>the workbook file has too many cells</source>
        <translation>工作簿文件的单元格过多</translation>
    </message>
    <message>
        <source>the workbook file has no worksheet</source>
        <translation>工作簿文件中没有工作表</translation>
    </message>
    <message>
        <source>the workbook file is of another version</source>
        <translation>工作簿文件的版本不同</translation>
    </message>
    <message>
        <source>the file cannot be read</source>
        <translation>无法读取该文件</translation>
    </message>
    <message>
        <source>the office could not open it (a damaged file, or one it does not read)</source>
        <translation>办公软件无法打开它（文件已损坏，或不是它能读取的格式）</translation>
    </message>
    <message>
        <source>a sheet&apos;s TSV file cannot be read (%1)</source>
        <translation>无法读取工作表的 TSV 文件（%1）</translation>
    </message>
    <message>
        <source>Spreadsheet</source>
        <translation>表格</translation>
    </message>
    <message>
        <source>Save the changes to "%1" before closing?</source>
        <translation>关闭前是否保存对“%1”的更改？</translation>
    </message>
    <message>
        <source>Your changes are lost if you do not save them.</source>
        <translation>如果不保存，您手动输入的更改将会丢失。</translation>
    </message>
    <message>
        <source>&amp;Save</source>
        <translation>保存(&amp;S)</translation>
    </message>
    <message>
        <source>Do&amp;n&apos;t Save</source>
        <translation>不保存(&amp;N)</translation>
    </message>
    <message>
        <source>Cancel</source>
        <translation>取消</translation>
    </message>
    <message>
        <source>&amp;File</source>
        <translation>文件(&amp;F)</translation>
    </message>
    <message>
        <source>&amp;New</source>
        <translation>新建(&amp;N)</translation>
    </message>
    <message>
        <source>&amp;Open...</source>
        <translation>打开(&amp;O)...</translation>
    </message>
    <message>
        <source>&amp;Save</source>
        <translation>保存(&amp;S)</translation>
    </message>
    <message>
        <source>Save &amp;As...</source>
        <translation>另存为(&amp;A)...</translation>
    </message>
    <message>
        <source>&amp;Close</source>
        <translation>关闭(&amp;C)</translation>
    </message>
    <message>
        <source>E&amp;xit</source>
        <translation>退出(&amp;X)</translation>
    </message>
    <message>
        <source>&amp;Workbooks</source>
        <translation>工作簿(&amp;W)</translation>
    </message>
    <message>
        <source>%1 - Spreadsheet</source>
        <translation>%1 - 表格</translation>
    </message>
    <message>
        <source>(none open)</source>
        <translation>(无打开的工作簿)</translation>
    </message>
    <message>
        <source>New workbook</source>
        <translation>新建工作簿</translation>
    </message>
    <message>
        <source>No new workbook: %1</source>
        <translation>无法新建工作簿：%1</translation>
    </message>
    <message>
        <source>Open workbook</source>
        <translation>打开工作簿</translation>
    </message>
    <message>
        <source>Workbooks (*.dvbook);;All files (*)</source>
        <translation>工作簿 (*.dvbook);;所有文件 (*)</translation>
    </message>
    <message>
        <source>Cannot open %1: %2</source>
        <translation>无法打开 %1：%2</translation>
    </message>
    <message>
        <source>Save workbook</source>
        <translation>保存工作簿</translation>
    </message>
    <message>
        <source>Workbooks (*.dvbook)</source>
        <translation>工作簿 (*.dvbook)</translation>
    </message>
    <message>
        <source>Cannot save %1: %2</source>
        <translation>无法保存 %1：%2</translation>
    </message>
</context>
<context>
    <name>DVLinkErrors</name>
    <message>
        <source>Success</source>
        <translation>成功</translation>
    </message>
    <message>
        <source>Input pointer is null</source>
        <translation>输入指针为空</translation>
    </message>
    <message>
        <source>Input parameter wrong</source>
        <translation>输入参数错误</translation>
    </message>
    <message>
        <source>Drovane app is not running</source>
        <translation>Drovane没有运行，请先启动Drovane！</translation>
    </message>
    <message>
        <source>Please start Drovane and call DV_Link() first</source>
        <translation>请先启动Drovane并调用DV_Link()！</translation>
    </message>
    <message>
        <source>Operation failed</source>
        <translation>操作失败</translation>
    </message>
    <message>
        <source>Market type is wrong</source>
        <translation>市场类型错误</translation>
    </message>
    <message>
        <source>Function only available for stock</source>
        <translation>此功能只适用于股票</translation>
    </message>
    <message>
        <source>Function only available for futures</source>
        <translation>此功能只适用于期货</translation>
    </message>
    <message>
        <source>No corresponding ID</source>
        <translation>没有对应的代码</translation>
    </message>
    <message>
        <source>Trade operate error, call DVTraderLastError() to see detailed info</source>
        <translation>交易操作出错，详细信息请调用DVTraderLastError()查看</translation>
    </message>
    <message>
        <source>Function not supported</source>
        <translation>不支持此功能</translation>
    </message>
    <message>
        <source>Error code is not defined</source>
        <translation>未定义的错误代码</translation>
    </message>
</context>
</TS>
